#include "window/WindowStyle.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace quillora;

namespace {

// How far the darkest or lightest pixel of a control without text lies from the window's colour,
// in grey levels: what its outline (and fill) stand off the window by.
int contrastWithWindow(QWidget* control, bool dark)
{
    const std::unique_ptr<QStyle> style(WindowStyle::fusion());
    QWidget window;
    window.setPalette(WindowStyle::fixedPalette(dark));
    window.setStyle(style.get());
    control->setStyle(style.get());
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(control);
    window.resize(120, 60);
    const QImage image = window.grab().toImage();
    const int background = qGray(window.palette().color(QPalette::Window).rgb());
    int contrast = 0;
    const QRect area = control->geometry();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            contrast = std::max(contrast, std::abs(qGray(image.pixel(x, y)) - background));
    return contrast;
}

TEST(WindowStyle, ControlsKeepTheirOutlineInTheDarkPaletteAsInTheLight)
{
    const struct {
        const char* what;
        std::function<QWidget*()> make;
    } controls[] = {
        {"unchecked check box", [] { return new QCheckBox; }},
        {"radio button", [] { return new QRadioButton; }},
        {"push button", [] { return new QPushButton; }},
        {"empty field", [] { return new QLineEdit; }},
    };
    for (const auto& control : controls) {
        for (const bool dark : {false, true}) {
            // Fusion's own outline on the light window stands about 70 levels off it.
            EXPECT_GE(contrastWithWindow(control.make(), dark), 48) << control.what << (dark ? ", dark" : ", light");
        }
    }
}

} // namespace
