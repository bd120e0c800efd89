// Keys, the input method, the mouse, the wheel and links of the terminal view.
#include "terminal/view/TerminalView.h"

#include "terminal/view/KeyMapping.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>

#include <cmath>

namespace terminal {
namespace {

// Bundles the key code, modifiers and produced text that mapKey reads, so event() and handleKey
// map exactly the same input.
KeyInput keyInput(const QKeyEvent* event)
{
    return {event->key(), event->modifiers(), event->text()};
}

// Pure modifier and lock keys send nothing by themselves; keyPressEvent accepts and drops them.
bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_CapsLock ||
           key == Qt::Key_NumLock;
}

// Shift+Tab arrives as Backtab, with Shift or without: one form for both.
QKeyCombination normalized(Qt::KeyboardModifiers modifiers, int key)
{
    // The keypad flag is dropped, so a key from the number pad matches the same window shortcut as
    // its main-keyboard twin.
    modifiers &= ~Qt::KeypadModifier;
    if (key == Qt::Key_Backtab)
        return QKeyCombination(modifiers | Qt::ShiftModifier, Qt::Key_Tab);
    return QKeyCombination(modifiers, Qt::Key(key));
}

// Gives each Qt button the number the report carries. -1 marks a button that is never reported,
// and callers skip it.
int buttonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::MiddleButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::BackButton: return 128;
    case Qt::ForwardButton: return 129;
    default: return -1;
    }
}

} // namespace

// ---- Keys --------------------------------------------------------------------------------

KeyModes TerminalView::keyModes() const
{
    // A fresh snapshot of the engine's modes and the view's key options is built for each key, so
    // a mode change applies to the very next key.
    return {terminal_->modes().applicationCursor, terminal_->modes().applicationKeypad, backspaceSendsControlH,
            optionAsMetaKey, terminal_->isCurrentBufferAlternate()};
}

// Only the first chord of each sequence is kept, normalized like incoming events, so a multi-chord
// shortcut is matched by its first chord alone. Empty sequences are skipped.
void TerminalView::setWindowKeys(const QList<QKeySequence>& keys)
{
    windowKeys_.clear();
    for (const QKeySequence& sequence : keys) {
        if (!sequence.isEmpty())
            windowKeys_.append(normalized(sequence[0].keyboardModifiers(), sequence[0].key()));
    }
}

bool TerminalView::isWindowKey(const QKeyEvent* event) const
{
    return windowKeys_.contains(normalized(event->modifiers(), event->key()));
}

bool TerminalView::event(QEvent* event)
{
    // Keys the terminal takes go to it before the window's shortcuts see them: while it has the
    // focus, Ctrl+O, Ctrl+W, Ctrl+R and F6 reach the program, and Ctrl+, (which sends nothing)
    // opens no Settings. The window's own keys are left to it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override keeps Qt from firing a shortcut and delivers the key as an
        // ordinary key press instead.
        if (!isWindowKey(key) && mapKey(keyInput(key), keyModes()).action != KeyResult::Action::none) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TerminalView::keyPressEvent(QKeyEvent* event)
{
    // Pressing Control turns on link preview. The cell under the pointer is checked at once, so a
    // link already under it shows without the mouse moving.
    if (event->key() == Qt::Key_Control) {
        commandActive_ = true;
        if (const auto payload = payloadAt(mapFromGlobal(QCursor::pos())))
            previewUrl(*payload);
    }
    if (isModifierKey(event->key())) {
        event->accept();
        return;
    }
    // Ignored, so the event goes on to the window, which runs its own shortcut.
    if (isWindowKey(event)) {
        event->ignore();
        return;
    }
    handleKey(event);
}

void TerminalView::handleKey(QKeyEvent* event)
{
    const KeyResult result = mapKey(keyInput(event), keyModes());
    using Action = KeyResult::Action;
    // Keys that mapKey does not handle go to the base class, which leaves them for the parent
    // widgets.
    if (result.action == Action::none) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Copy returns before selectNone, so the selection still exists when it is copied and stays
    // shown afterwards.
    if (result.action == Action::copy) {
        copy();
        return;
    }
    // Every other handled key clears the selection first, for example typing or paging after
    // selecting text.
    selectNone();
    switch (result.action) {
    case Action::send: send(result.bytes); break;
    case Action::pageUp: pageUp(); break;
    case Action::pageDown: pageDown(); break;
    case Action::paste: paste(); break;
    case Action::pastePrimary: pastePrimary(); break;
    case Action::copy:
    case Action::none: break;
    }
}

void TerminalView::keyReleaseEvent(QKeyEvent* event)
{
    // Releasing Control removes the preview label and clears commandActive_.
    if (event->key() == Qt::Key_Control)
        turnOffUrlPreview();
    QWidget::keyReleaseEvent(event);
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    // Committed text is sent as UTF-8, just like typed input, and it drops any selection.
    if (!commit.isEmpty()) {
        selectNone();
        send(commit.toStdString());
    }
    // Only the caret's row repaints, across the full width because the composition can run past
    // the caret; the extra pixel covers rounding of the row's height.
    if (preedit_ != event->preeditString()) {
        const QRectF row = caretFrame();
        update(QRect(0, static_cast<int>(row.top()), width(), static_cast<int>(std::ceil(row.height())) + 1));
        preedit_ = event->preeditString();
    }
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    // The view exposes no editable text to the input method: cursor positions are 0, surrounding
    // text is empty, and the caret rectangle places the candidate window.
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return caretFrame().toAlignedRect();
    case Qt::ImFont: return font_;
    case Qt::ImHints: return QVariant(int(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhMultiLine));
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: return 0;
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection: return QString();
    default: return QWidget::inputMethodQuery(query);
    }
}

// ---- Mouse -------------------------------------------------------------------------------

TerminalView::MouseHit TerminalView::calculateMouseHit(QPointF point) const
{
    // Turns a widget point into a cell and a pixel offset. Columns are clamped to 0..cols-1, but
    // rows only lose negative values, so a point below the screen keeps a row past the end for
    // callers to test or clamp. For example, with 8-pixel cells, x = 20 inside the area gives
    // column 2.
    const QRect area = cellArea();
    const QPointF at = point - area.topLeft();
    const int col = static_cast<int>(std::floor(at.x() / cellSize_.width()));
    const int row = static_cast<int>(std::floor(at.y() / cellSize_.height()));
    MouseHit hit;
    hit.pixels = {static_cast<int>(std::clamp<qreal>(at.x(), 0, area.width())),
                  static_cast<int>(std::clamp<qreal>(at.y(), 0, area.height()))};
    // A point above the area snaps to cell 0,0, so its column is reset to 0 as well.
    hit.grid = row < 0 ? Position{0, 0} : Position{std::clamp(col, 0, terminal_->cols() - 1), row};
    return hit;
}

bool TerminalView::mouseReporting(const QMouseEvent* event) const
{
    // Shift keeps the mouse for selecting, whatever the program asked for.
    return allowMouseReporting && terminal_->modes().mouseMode != Terminal::MouseMode::off &&
           !(event->modifiers() & Qt::ShiftModifier);
}

MouseReport TerminalView::makeReport(const QMouseEvent* event, int button, bool release, bool motion) const
{
    // Shift is not read here: with Shift held, mouseReporting is false and no report is made.
    const MouseHit hit = calculateMouseHit(event->position());
    MouseReport report;
    report.button = button;
    report.release = release;
    report.motion = motion;
    // X10 reports carry no modifiers.
    if (terminal_->modes().mouseMode != Terminal::MouseMode::x10) {
        report.alt = event->modifiers() & Qt::AltModifier;
        report.control = event->modifiers() & Qt::ControlModifier;
    }
    // Past the edges the report names the nearest cell.
    report.col = hit.grid.col;
    report.row = std::clamp(hit.grid.row, 0, terminal_->rows() - 1);
    report.pixelX = hit.pixels.col;
    report.pixelY = hit.pixels.row;
    return report;
}

void TerminalView::reportMouse(const MouseReport& report)
{
    // The terminal encodes the report in the protocol the program chose and sends it.
    MouseEvent event;
    // Release takes precedence over motion, and anything that is neither counts as a press.
    event.action = report.release  ? MouseEvent::Action::release
                   : report.motion ? MouseEvent::Action::motion
                                   : MouseEvent::Action::press;
    // The number is cast straight to MouseButton, so the values from buttonNumber, 3 for motion
    // and 64/65 for the wheel pass through unchanged.
    event.button = static_cast<MouseButton>(report.button);
    event.shift = report.shift;
    // Alt is reported to the engine as meta.
    event.meta = report.alt;
    event.control = report.control;
    event.col = report.col;
    event.row = report.row;
    event.pixelX = report.pixelX;
    event.pixelY = report.pixelY;
    terminal_->sendMouseEvent(event);
}

void TerminalView::reportPointer(const MouseReport& report)
{
    // The cell is remembered so that mouseMoveEvent can drop motion within the same cell;
    // mouseModeChanged clears it.
    lastReportedCell_ = Position{report.col, report.row};
    reportMouse(report);
}

void TerminalView::mousePressEvent(QMouseEvent* event)
{
    // Marks a press in progress, so a double-click event that follows its own press is not counted
    // a second time.
    pressHeld_ = true;
    setFocus(Qt::MouseFocusReason);
    const MouseHit hit = calculateMouseHit(event->position());
    const int button = buttonNumber(event->button());
    // While the program takes the mouse, presses go to it and nothing is selected; buttons without
    // a number are dropped but still end here.
    if (mouseReporting(event)) {
        if (button >= 0) {
            pressedButton_ = button;
            reportPointer(makeReport(event, button, false, false));
        }
        return;
    }
    // Without reporting, the middle button pastes the primary selection.
    if (event->button() == Qt::MiddleButton) {
        pastePrimary();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;

    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // A click counts as a repeat only when it comes within the double-click interval on the same
    // cell. Three quick clicks on one cell count 1, 2, 3, and a fourth counts 4, which selects the
    // row just like 3.
    clickCount_ = sinceClick_.elapsed() < interval && hit.grid == clickCell_ ? clickCount_ + 1 : 1;
    // A double-click event counts at least 2, even when the timing or cell test above failed.
    if (event->type() == QEvent::MouseButtonDblClick)
        clickCount_ = std::max(clickCount_, 2);
    sinceClick_.restart();
    clickCell_ = hit.grid;
    const int yDisp = terminal_->buffer().yDisp();
    // The selection works in buffer rows, so the screen row is offset by the scroll-back position
    // yDisp.
    const Position cell{hit.grid.col, hit.grid.row + yDisp};
    selecting_ = true;
    didSelectionDrag_ = false;
    if (clickCount_ == 2) {
        selection_->selectWordOrExpression(cell);
        selectionFinished();
    } else if (clickCount_ == 1) {
        // Shift-click grows an existing selection; a plain click clears it and waits for a drag.
        if ((event->modifiers() & Qt::ShiftModifier) && selection_->active()) {
            selection_->shiftExtend(hit.grid.row, hit.grid.col);
            selectionFinished();
        } else {
            selectNone();
        }
    } else {
        selection_->selectRow(cell.row);
        selectionFinished();
    }
    update();
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Some platforms send the second press as well as the double click: count it once.
    if (!pressHeld_)
        mousePressEvent(event);
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event)
{
    pressHeld_ = false;
    // Ctrl-click opens a link only when no drag made a selection, and only if a delegate exists to
    // open it.
    if ((event->modifiers() & Qt::ControlModifier) && !didSelectionDrag_ && delegate_) {
        if (const auto payload = payloadAt(event->position()))
            if (const auto link = parseLinkPayload(*payload))
                delegate_->requestOpenLink(*this, link->address, link->params);
    }
    if (mouseReporting(event) && terminal_->modes().mouseMode != Terminal::MouseMode::off) {
        const int button = buttonNumber(event->button());
        // X10 reports presses only.
        if (button >= 0 && terminal_->modes().mouseMode != Terminal::MouseMode::x10)
            reportPointer(makeReport(event, button, true, false));
        pressedButton_ = -1;
        return;
    }
    pressedButton_ = -1;
    // A drag selection is finished here on release. A double or triple click already finished its
    // selection in mousePressEvent.
    if (selecting_ && event->button() == Qt::LeftButton) {
        selecting_ = false;
        if (didSelectionDrag_)
            selectionFinished();
        didSelectionDrag_ = false;
    }
}

void TerminalView::mouseMoveEvent(QMouseEvent* event)
{
    // While Control is held, the preview follows the pointer onto other links.
    if (commandActive_) {
        if (const auto payload = payloadAt(event->position()))
            previewUrl(*payload);
    }
    const Terminal::MouseMode mode = terminal_->modes().mouseMode;
    if (mouseReporting(event)) {
        // A probe report finds the pointer's cell; if it matches the last reported cell, nothing
        // is sent.
        const MouseReport probe = makeReport(event, 0, false, true);
        // Motion is reported once per cell, not per pixel.
        if (lastReportedCell_ && *lastReportedCell_ == Position{probe.col, probe.row})
            return;
        // A button counts as held only if a press was reported and Qt still sees a button down.
        const bool held = pressedButton_ >= 0 && event->buttons() != Qt::NoButton;
        // Motion with a button held is sent in button-event and any-event modes, carrying the
        // pressed button. Motion with no button is sent only in any-event mode, as button 3, the
        // same code buttonFlags uses for a release.
        if (held && (mode == Terminal::MouseMode::buttonEventTracking || mode == Terminal::MouseMode::anyEvent))
            reportPointer(makeReport(event, pressedButton_, false, true));
        else if (!held && mode == Terminal::MouseMode::anyEvent)
            reportPointer(makeReport(event, 3, false, true));
        return;
    }
    // Only a left-button drag extends a selection.
    if (!selecting_ || !(event->buttons() & Qt::LeftButton))
        return;
    const MouseHit hit = calculateMouseHit(event->position());
    const int rows = terminal_->rows();
    // A pointer below the screen clamps to the last row and sets the column to cols, one past the
    // last cell, so the drag takes in the whole of that row.
    Position cell{hit.grid.col, std::min(hit.grid.row, rows - 1) + terminal_->buffer().yDisp()};
    if (hit.grid.row >= rows)
        cell.col = terminal_->cols();
    // A single click that has not left its cell starts no selection, so a slightly moved click
    // stays a click.
    if (!didSelectionDrag_ && hit.grid == clickCell_ && clickCount_ == 1)
        return;
    // The selection is anchored at the pressed cell only on the first real move.
    if (!selection_->active())
        selection_->startSelection(clickCell_.row, clickCell_.col);
    selection_->dragExtend(cell);
    didSelectionDrag_ = true;
    update();
}

void TerminalView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    const qreal cellHeight = cellSize_.height();
    int steps = 0;
    if (!event->pixelDelta().isNull()) {
        // Touchpads move by pixels: a row of text for each cell height gathered.
        wheelPixels_ += event->pixelDelta().y();
        // For example, with 16-pixel cells, deltas of 10 and then 10 gather 20 pixels: that makes
        // one step and keeps 4 pixels for the next event.
        steps = static_cast<int>(wheelPixels_ / cellHeight);
        wheelPixels_ -= steps * cellHeight;
    } else {
        // Angle deltas come in 120 units per notch, and remainders carry over, so a
        // high-resolution wheel sending 60 and then 60 makes one step.
        wheelAngle_ += event->angleDelta().y();
        steps = static_cast<int>(wheelAngle_ / 120);
        wheelAngle_ -= steps * 120;
    }
    if (steps == 0)
        return;
    const auto mode = terminal_->modes().mouseMode;
    // Uses the same rule as mouseReporting, written out here because this is a wheel event, not a
    // mouse event.
    const bool reporting = allowMouseReporting && mode != Terminal::MouseMode::off &&
                           !(event->modifiers() & Qt::ShiftModifier);
    if (reporting) {
        const MouseHit hit = calculateMouseHit(event->position());
        MouseReport report;
        // Up gives button 64 and down gives 65; one report is sent for each step.
        report.button = steps > 0 ? 64 : 65;
        if (mode != Terminal::MouseMode::x10) {
            report.alt = event->modifiers() & Qt::AltModifier;
            report.control = event->modifiers() & Qt::ControlModifier;
        }
        report.col = hit.grid.col;
        report.row = std::clamp(hit.grid.row, 0, terminal_->rows() - 1);
        report.pixelX = hit.pixels.col;
        report.pixelY = hit.pixels.row;
        for (int i = 0; i < std::abs(steps); ++i)
            reportMouse(report);
        return;
    }
    // Notches scroll by the system's lines per notch, while pixel steps already count rows. For
    // example, 2 notches at 3 lines per notch scroll 6 lines.
    const int lines = event->pixelDelta().isNull() ? std::abs(steps) * QApplication::wheelScrollLines() : std::abs(steps);
    if (steps > 0)
        scrollUp(lines);
    else
        scrollDown(lines);
}

void TerminalView::leaveEvent(QEvent* event)
{
    // Leaving the widget ends the preview, even while Control is still held.
    if (commandActive_)
        turnOffUrlPreview();
    QWidget::leaveEvent(event);
}

void TerminalView::contextMenuEvent(QContextMenuEvent* event)
{
    // While reporting is on, the right button belongs to the program, so no menu appears unless
    // Shift is held.
    if (allowMouseReporting && terminal_->modes().mouseMode != Terminal::MouseMode::off &&
        !(event->modifiers() & Qt::ShiftModifier))
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copyAction = menu->addAction(tr("Copy"), this, &TerminalView::copy);
    // Copy is enabled only when there is an active selection with a range.
    copyAction->setEnabled(selection_->active() && selection_->hasSelectionRange());
    menu->addAction(tr("Paste"), this, &TerminalView::paste);
    menu->addSeparator();
    menu->addAction(tr("Select All"), this, &TerminalView::selectAll);
    menu->popup(event->globalPos());
    event->accept();
}

// ---- Links -------------------------------------------------------------------------------

std::optional<std::string> TerminalView::payloadAt(QPointF point) const
{
    // The buffer row is the screen row plus yDisp. A point below the screen, or beyond the
    // buffer's lines, has no payload.
    const MouseHit hit = calculateMouseHit(point);
    const Buffer& buffer = terminal_->buffer();
    const int row = hit.grid.row + buffer.yDisp();
    if (row < 0 || row >= buffer.lines().count() || hit.grid.row >= terminal_->rows())
        return std::nullopt;
    const BufferLine& line = buffer.lines()[row];
    int col = hit.grid.col;
    // A spacer cell defers to the cell to its left, which holds the payload.
    if (col > 0 && col < line.count() && line[col].isSpacer())
        --col;
    if (col >= line.count() || !line[col].hasPayload())
        return std::nullopt;
    return std::string(terminal_->tables().payload(line[col].payload));
}

void TerminalView::previewUrl(const std::string& payload)
{
    const auto link = parseLinkPayload(payload);
    // A payload that is not a link, or has an empty address, shows nothing.
    if (!link || link->address.isEmpty())
        return;
    // The label is built once and reused until turnOffUrlPreview removes it.
    if (!urlPreview_) {
        urlPreview_ = new QLabel(this);
        urlPreview_->setTextFormat(Qt::PlainText);
        urlPreview_->setAutoFillBackground(true);
        urlPreview_->setMargin(2);
        QFont font = this->font();
        font.setPixelSize(12);
        urlPreview_->setFont(font);
        QPalette colors = urlPreview_->palette();
        // The colours are the terminal's own, swapped, so the label stands out against the cells.
        colors.setColor(QPalette::Window, nativeFg_);
        colors.setColor(QPalette::WindowText, nativeBg_);
        urlPreview_->setPalette(colors);
    }
    urlPreview_->setText(link->address);
    urlPreview_->adjustSize();
    const QRect area = cellArea();
    // Sits at the bottom-left corner of the cell area.
    urlPreview_->move(area.left(), area.bottom() + 1 - urlPreview_->height());
    urlPreview_->show();
}

void TerminalView::turnOffUrlPreview()
{
    if (urlPreview_) {
        // deleteLater frees the label once control returns to the event loop; the next preview
        // builds a new one.
        urlPreview_->deleteLater();
        urlPreview_ = nullptr;
    }
    commandActive_ = false;
}

} // namespace terminal
