#pragma once

#include <platform/FrameLoop.h>

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QRegion>

#include <vector>

class QWindow;

namespace quillora {

// "Suggest Features" with a light bulb, at the foot of the sidebar: pressing it asks for the
// feature-request board. Its label and border carry a gradient whose bright band sweeps across
// the button, one pass every six seconds, for as long as the button can be seen: it waits while
// the button is hidden or its window minimised or covered.
class FeedbackButtonView : public QAbstractButton {
    Q_OBJECT
public:
    static QString title() { return QStringLiteral("Suggest Features"); }

    explicit FeedbackButtonView(QWidget* parent = nullptr);

    // Where the band is, in label widths: from -1 (all left of the label) to 4 (all right of it).
    qreal glimmerPhase() const { return m_phase; }
    void setGlimmerPhase(qreal phase);
    // The phases of the sweep's frames, one period: the band's steps across the label.
    static std::vector<qreal> sweepPhases();
    bool isGlimmering() const { return m_glimmer.state() == platform::FrameLoop::State::running; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // How far into the button its border's stroke reaches, smoothing and rounded corners included.
    static constexpr int borderReach = 4;

    void followVisibility();
    // The label's size and place, the ring the border's stroke lies in, and the region a frame
    // of the sweep repaints, for the current font and size.
    struct Measures {
        QSize size;
        QSize labelSize;
        QRect labelRect;
        QRegion border;
        QRegion changing;
    };
    const Measures& measures() const;
    // The label's glyphs and icon as a mask, that mask filled with the base colour, and the
    // border's stroke as a mask: the same from frame to frame of the sweep, made again when what
    // they are drawn from changes. Beside them, what each frame draws into: the label and the
    // border filled with the gradients, and the gradients' colours along a row.
    struct Masks {
        QSize size;
        QSize labelSize;
        qreal ratio = 0;
        bool dark = false;
        QImage label;
        QImage base;
        QImage border;
        std::vector<QRect> ring; // the border's, in its pixels
        QImage front;
        QImage stroke;
        QImage gradients;
    };
    Masks& masks(qreal ratio, bool dark);

    qreal m_phase = -1;
    mutable Measures m_measures;
    Masks m_masks;
    std::vector<qreal> m_phases; // of the sweep's frames
    platform::FrameLoop m_glimmer;
    QPointer<QWindow> m_watchedWindow;
};

} // namespace quillora
