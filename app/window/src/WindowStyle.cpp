#include "window/WindowStyle.h"

#include "window/SymbolIcons.h"

#include <QHash>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <memory>

namespace quillora::WindowStyle {
namespace {

// Fusion strokes the outline of a control in the window colour darkened: on a dark window that
// is all but black, and an unchecked box or a field disappears into the window. In a dark
// palette this style hands Fusion, for those controls only, a window colour half way to the
// text, so that the outline it derives stands off the window as it does in a light palette.
class ControlOutlineStyle : public QProxyStyle {
public:
    ControlOutlineStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        switch (element) {
        case PE_IndicatorCheckBox:
        case PE_IndicatorRadioButton:
        case PE_PanelButtonCommand:
        case PE_PanelButtonTool:
        case PE_FrameLineEdit:
        case PE_FrameGroupBox:
        case PE_Frame:
            if (outlined(option, [&](const QStyleOption* changed) { QProxyStyle::drawPrimitive(element, changed, painter, widget); }))
                return;
            break;
        default:
            break;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        if (control == CC_ComboBox || control == CC_SpinBox) {
            const auto draw = [&](const QStyleOption* changed) {
                QProxyStyle::drawComplexControl(control, static_cast<const QStyleOptionComplex*>(changed), painter, widget);
            };
            if (outlined(option, draw))
                return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

private:
    // Draws a copy of the option with the outline's source colour, when the palette is dark and
    // the option of a type that can be copied whole; false otherwise.
    template <typename Draw>
    bool outlined(const QStyleOption* option, const Draw& draw) const
    {
        if (!option || !WindowColors::isDark(option->palette))
            return false;
        const auto drawCopy = [&](auto copy) {
            copy.palette = outlinePalette(option->palette);
            draw(&copy);
            return true;
        };
        // Only exact types: a copy of a base part of another type would be read as that type.
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option))
            return drawCopy(*button);
        if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option))
            return drawCopy(*item);
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option))
            return drawCopy(*frame);
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option))
            return drawCopy(*tool);
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option))
            return drawCopy(*combo);
        if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option))
            return drawCopy(*spin);
        if (option->type == QStyleOption::SO_Default)
            return drawCopy(*option);
        return false;
    }

    // The palette with the window colour half way to the text. Made once per palette, so that
    // Fusion's pictures of controls, cached by palette, are found again.
    const QPalette& outlinePalette(const QPalette& palette) const
    {
        if (m_outlinePalettes.size() > 64)
            m_outlinePalettes.clear();
        auto found = m_outlinePalettes.find(palette.cacheKey());
        if (found == m_outlinePalettes.end()) {
            QPalette changed = palette;
            for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                const QColor window = palette.color(group, QPalette::Window);
                const QColor text = palette.color(group, QPalette::WindowText);
                changed.setColor(group, QPalette::Window,
                                 QColor::fromRgbF((window.redF() + text.redF()) / 2, (window.greenF() + text.greenF()) / 2,
                                                  (window.blueF() + text.blueF()) / 2));
            }
            found = m_outlinePalettes.insert(palette.cacheKey(), changed);
        }
        return *found;
    }

    mutable QHash<qint64, QPalette> m_outlinePalettes;
};

} // namespace

QStyle* fusion()
{
    return new ControlOutlineStyle;
}

QPalette fixedPalette(bool dark)
{
    if (!dark)
        return std::unique_ptr<QStyle>(QStyleFactory::create(QStringLiteral("Fusion")))->standardPalette();
    QPalette palette;
    const QColor window(0x1e, 0x1e, 0x1e), base(0x26, 0x26, 0x26), text(0xe8, 0xe8, 0xe8), disabled(0x80, 0x80, 0x80);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x33, 0x33, 0x33));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x3c, 0x3c, 0x3c));
    palette.setColor(QPalette::Midlight, QColor(0x33, 0x33, 0x33));
    // Separators are drawn in this colour: it must stand off the window.
    palette.setColor(QPalette::Mid, QColor(0x4a, 0x4a, 0x4a));
    palette.setColor(QPalette::Dark, QColor(0x14, 0x14, 0x14));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x41, 0x9c, 0xff));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

} // namespace quillora::WindowStyle
