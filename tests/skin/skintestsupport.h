#pragma once
// Shared pieces of the skin tests: the Qt application, small images, GIF files and a skin built
// in a temporary folder.

#include "skin/gifwriter.h"
#include "tempdir.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace skintest {

// Creates the process's QApplication on first use (the tests run with the offscreen platform).
void EnsureApp();

// A w-by-h image of one colour.
QImage Solid(int w, int h, QColor color);

// A GIF of w-by-h four-colour frames (skin/gifwriter.h).
using ::MakeGif;

// A widget's picture as the screen would show it.
QImage Grab(QWidget* widget);

// The colour of a pixel without alpha, for comparisons and readable failures.
QRgb Rgb(const QImage& image, int x, int y);

// Once a modal dialog other than `except` is up (checked from the GUI thread's event loop), calls
// act with it, once.  For code that then blocks in the dialog's own loop; `except` lets a dialog's
// handler wait for the box that the dialog itself opens.
void WhenModal(std::function<void(QWidget*)> act, QWidget* except = nullptr);

// A key pressed and released on a widget as the keyboard would: the event goes to the widget and,
// when it leaves it, up to its parents.
void PressKey(QWidget* target, int key);

// Runs the GUI thread's event loop until done() is true; false when it still is not after limitMs
// (generous: a hang, not a slow machine).
[[nodiscard]] bool SpinUntil(const std::function<bool()>& done, int limitMs = 30000);

// Builds a skin in a temporary folder: images are saved as PNG files and declared by name; faces
// are given as their markup.  Load() starts the process's skin manager with it; the destructor
// ends the manager.
class SkinBuilder {
public:
    SkinBuilder();
    ~SkinBuilder();

    // Saves image under name and declares it as <Image Name="name">path</Image>.
    void AddImage(const std::string& name, const QImage& image);
    // Adds raw markup to Resources or Faces.
    void AddResource(const std::string& markup) { resources_ += markup + "\n"; }
    void AddFace(const std::string& markup) { faces_ += markup + "\n"; }
    std::string Document() const;

    // Writes the skin file and runs InitSkinManager on it; false when that fails.
    bool Load();

    const testsupport::TempDir& dir() const { return dir_; }

private:
    testsupport::TempDir dir_;
    std::string resources_;
    std::string faces_;
};

// The face markup of a Control element with the given keys (pairs of key and text), in order.
std::string Face(const std::string& name, const std::string& type,
                 const std::vector<std::pair<std::string, std::string>>& keys);

}  // namespace skintest
