#include "skintestsupport.h"

#include "skin/skin.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

// Fontconfig keeps what Qt's font database asked it for until the process ends; under the leak
// checker every test that draws text would report it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace skintest {

void EnsureApp() {
    if (QApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "skin_test";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends: widgets of every test need it.
    new QApplication(argc, argv);
}

QImage Solid(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

namespace {

// LZW data for 2-bit pixels that never lets the code table grow past 3-bit codes: a clear code
// goes before every second pixel.
QByteArray LzwPixels(const std::vector<uint8_t>& pixels) {
    QByteArray out;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t code) {
        acc |= code << bits;
        bits += 3;
        while (bits >= 8) {
            out.append(static_cast<char>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i % 2 == 0) put(4);  // clear
        put(pixels[i] & 3);
    }
    put(5);  // end of information
    if (bits > 0) out.append(static_cast<char>(acc & 0xFF));
    return out;
}

void Put16(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

QByteArray MakeGif(int w, int h, const std::vector<QRgb>& palette,
                   const std::vector<std::vector<uint8_t>>& frames,
                   const std::vector<int>& delays) {
    if (palette.size() != 4) throw std::invalid_argument("MakeGif needs four colours");
    QByteArray gif("GIF89a");
    Put16(gif, w);
    Put16(gif, h);
    gif.append(static_cast<char>(0x91));  // global table of 4 colours
    gif.append('\0');
    gif.append('\0');
    for (QRgb c : palette) {
        gif.append(static_cast<char>(qRed(c)));
        gif.append(static_cast<char>(qGreen(c)));
        gif.append(static_cast<char>(qBlue(c)));
    }
    // Loop for ever.
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    gif.append("\x00\x00\x00", 3);
    for (size_t f = 0; f < frames.size(); ++f) {
        if (!delays.empty()) {
            gif.append("\x21\xF9\x04\x04", 4);  // disposal: leave in place
            Put16(gif, delays[f]);
            gif.append("\x00\x00", 2);
        }
        gif.append('\x2C');
        Put16(gif, 0);
        Put16(gif, 0);
        Put16(gif, w);
        Put16(gif, h);
        gif.append('\0');
        gif.append('\x02');  // minimum code size
        const QByteArray data = LzwPixels(frames[f]);
        for (qsizetype pos = 0; pos < data.size(); pos += 255) {
            const qsizetype len = std::min<qsizetype>(255, data.size() - pos);
            gif.append(static_cast<char>(len));
            gif.append(data.mid(pos, len));
        }
        gif.append('\0');
    }
    gif.append('\x3B');
    return gif;
}

QImage Grab(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb Rgb(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

void WhenModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer(QApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start(5);
}

bool SpinUntil(const std::function<bool()>& done, int limitMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(5);
    limit.start(limitMs);
    loop.exec();
    return done();
}

SkinBuilder::SkinBuilder() {
    EnsureApp();
}

SkinBuilder::~SkinBuilder() {
    ExitSkinManager();
}

void SkinBuilder::AddImage(const std::string& name, const QImage& image) {
    const std::string path = dir_.File(name + ".png");
    if (!image.save(QString::fromStdString(path), "PNG"))
        throw std::runtime_error("cannot save " + path);
    AddResource("<Image Name=\"" + name + "\">" + path + "</Image>");
}

std::string SkinBuilder::Document() const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Skin>\n<Resources>\n" + resources_ +
           "</Resources>\n<Faces>\n" + faces_ + "</Faces>\n</Skin>\n";
}

bool SkinBuilder::Load() {
    const std::string path = dir_.File("face.xml");
    testsupport::WriteFile(path, Document());
    ExitSkinManager();
    return InitSkinManager(QString::fromStdString(path));
}

std::string Face(const std::string& name, const std::string& type,
                 const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string xml = "<Control Name=\"" + name + "\" Type=\"" + type + "\">";
    for (const auto& [key, text] : keys) xml += "<" + key + ">" + text + "</" + key + ">";
    return xml + "</Control>";
}

}  // namespace skintest
