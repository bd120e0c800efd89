#include "entry/QuilloraApp.h"
#include "window/WindowStyle.h"

#include <platform/FilePath.h>

#include <QApplication>
#include <QStyle>

namespace {

// QUILLORA_PALETTE=dark or light draws the window in the Fusion style with a fixed dark or
// light palette, whatever the desktop's theme: for screenshots of both schemes. Where the
// desktop leaves the style to Qt (Fusion), it is Fusion all the same, made to keep its controls'
// outlines in a dark palette.
void applyStyleFromEnvironment()
{
    const QString scheme = qEnvironmentVariable("QUILLORA_PALETTE");
    const bool fixedScheme = scheme == u"dark" || scheme == u"light";
    if (fixedScheme || QApplication::style()->name().compare(u"fusion", Qt::CaseInsensitive) == 0)
        QApplication::setStyle(quillora::WindowStyle::fusion());
    if (fixedScheme)
        QApplication::setPalette(quillora::WindowStyle::fixedPalette(scheme == u"dark"));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillora"));
    applyStyleFromEnvironment();

    int status = 0;
    {
        quillora::QuilloraApp app;
        // From argv itself, which QApplication has rid of its own options: a file name that is not
        // UTF-8 keeps its bytes, which QApplication::arguments() would not.
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << platform::decodePath(argv[i]);
        app.launch(arguments);
        status = QApplication::exec();
    }
    return quillora::QuilloraApp::endRun(status);
}
