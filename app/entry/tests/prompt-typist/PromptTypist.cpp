// A Qt input plugin for the tests that run the application itself: a user at the keyboard who,
// once a window has it, goes to the chat pane (Shift+F6, the previous pane, from the file tree
// where the keyboard starts), types the prompt and sends it with Return, again until the chat
// takes it. Loaded from "generic/" under QT_PLUGIN_PATH by
// QT_QPA_GENERIC_PLUGINS=quillora-prompt-typist:PROMPT (a prompt without commas).

#include <QApplication>
#include <QGenericPlugin>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

namespace {

class PromptTypist : public QObject {
public:
    explicit PromptTypist(QString prompt)
        : m_prompt(std::move(prompt))
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            if (step())
                timer->stop();
        });
        timer->start(100);
    }

private:
    // One action a tick; true once the chat has taken the prompt.
    bool step()
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return false;
        auto* composer = focus->inherits("quillora::chat::ChatComposerTextView") ? qobject_cast<QPlainTextEdit*>(focus) : nullptr;
        if (!composer) {
            QTest::keyClick(focus, Qt::Key_F6, Qt::ShiftModifier);
            return false;
        }
        if (composer->toPlainText().isEmpty()) {
            if (m_typed)
                return true; // sent: the chat emptied the field
            QTest::keyClicks(composer, m_prompt);
            m_typed = composer->toPlainText() == m_prompt; // a field not yet editable took nothing
            return false;
        }
        QTest::keyClick(composer, Qt::Key_Return); // refused until the chat is ready
        return false;
    }

    QString m_prompt;
    bool m_typed = false;
};

class PromptTypistPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "PromptTypist.json")

public:
    QObject* create(const QString&, const QString& prompt) override { return new PromptTypist(prompt); }
};

} // namespace

#include "PromptTypist.moc"
