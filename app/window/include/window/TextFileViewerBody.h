#pragma once

#include "window/FileViewerModel.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QStackedLayout;

namespace textviewer {
class TextView;
struct TextColours;
} // namespace textviewer

namespace quillora {

class MessagePage;

// Find in a text view: a bar under it with a search field; Return finds the next match,
// Shift+Return the previous one, Escape closes the bar. It finds the text's own characters,
// ignoring case, wherever the view lays them out otherwise.
class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(textviewer::TextView* target, QWidget* parent = nullptr);
    void open();
    void close();
    QLineEdit* field() const { return m_field; }
    // Finds from the current selection; false when nothing matches.
    bool findNext(bool backwards = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    textviewer::TextView* m_target;
    QLineEdit* m_field;
    QLabel* m_status;
};

// The body of every file that is not Markdown: the text in a TextView, read-only and selectable,
// in the 13-pixel monospaced font with 24 pixels around it, lines wrapped at the view's width; a
// Swift file carries its highlighted colours. Ctrl+F opens the find bar. A load error shows its
// message instead.
//
// The view holds the file's text once, as the content has it, and lays out only the rows it
// shows. A new version of the file shown (also after an error page) keeps the place and the
// selection as far as its text before them is the same (TextView::setText); one that only added to
// the text (the same text grown in place) lays out only what it added.
class TextFileViewerBody : public QWidget {
    Q_OBJECT
public:
    explicit TextFileViewerBody(QWidget* parent = nullptr);
    ~TextFileViewerBody() override;

    // A new version of the shown file keeps the place; with `newPage`, the file starts at its top
    // even when it is the one shown last (selected again after another).
    void showText(const QString& fileID, std::shared_ptr<const FileViewerContent> content, bool rendersAsSwiftSource,
                  bool newPage = false);
    void showError(const QString& fileID, const QString& message);

    textviewer::TextView* textView() const { return m_view; }
    FindBar* findBar() const { return m_findBar; }
    QString errorMessage() const;
    bool isShowingError() const;
    // The content drawn.
    const std::shared_ptr<const FileViewerContent>& content() const { return m_content; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTextPalette();

    QStackedLayout* m_pages;
    textviewer::TextView* m_view;
    FindBar* m_findBar;
    MessagePage* m_error;
    QString m_fileID;
    std::shared_ptr<const FileViewerContent> m_content;
    const textviewer::TextColours* m_colours = nullptr; // those shown, of m_content
    // How much of the text the view has taken: what an append adds comes after.
    qsizetype m_shownSize = 0;
    qsizetype m_shownLines = 0;
};

} // namespace quillora
