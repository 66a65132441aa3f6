// Prints what a skinned dialog costs: loading the skin file, and redrawing the dialog's picture
// plus recomputing its region (what every resize does) at two window sizes.
//
// Usage: skin_bench [program folder]   (default: ../dist next to this program)

#include "skin/skin.h"
#include "skin/skindialog.h"

#include <QApplication>
#include <QDir>

#include <chrono>
#include <cstdio>

namespace {

template <typename F>
double MillisecondsPerCall(int calls, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QApplication::applicationDirPath() + "/../dist";
    // The skin's image paths are relative to the program folder, as when the client runs.
    if (!QDir::setCurrent(folder)) {
        std::fprintf(stderr, "skin_bench: no program folder %s\n", qPrintable(folder));
        return 1;
    }

    const double load = MillisecondsPerCall(50, [] {
        InitSkinManager("res/face.xml");
        ExitSkinManager();
    });
    std::printf("load res/face.xml: %.3f ms\n", load);

    if (!InitSkinManager("res/face.xml")) {
        std::fprintf(stderr, "skin_bench: cannot load res/face.xml in %s\n", qPrintable(folder));
        return 1;
    }
    {
        CSkinDialog dialog;
        dialog.InitDialog();
        for (QSize size : {QSize(800, 600), QSize(1920, 1080)}) {
            dialog.resize(size);
            QImage cache;
            const double redraw = MillisecondsPerCall(50, [&] {
                dialog.DrawSkin(nullptr, &cache);
                dialog.UpdateRegion(cache);
            });
            std::printf("redraw and re-mask %dx%d: %.3f ms\n", size.width(), size.height(), redraw);
        }
    }
    ExitSkinManager();
    return 0;
}
