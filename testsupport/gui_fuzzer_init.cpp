// The start of a fuzzer that draws with Qt: the application object on the offscreen platform.
#include <QApplication>

// Qt Gui, fontconfig, FreeType and HarfBuzz keep state for the whole process (the font database,
// font engines and their glyph caches), which LeakSanitizer reports at exit through stacks that end
// in those libraries, built without frame pointers. An allocation of this program's own code has a
// frame of its own, and its leak is still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\nleak:libfreetype.so\nleak:libharfbuzz.so\n";
}

// The application is never destroyed: destroyed at exit among the other statics, after some of
// what it needs is gone, it crashed tearing down the windows and input devices of a fuzzer that
// shows a widget.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    return 0;
}
