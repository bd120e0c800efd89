#pragma once

// Long Markdown documents of ordinary blocks, as generated references, exported issue lists and
// concatenated changelogs are, at 3, 6, 12 and 60 MB in two compositions: sections of a level-2
// heading, a paragraph with emphasis, strong text, inline code and a link, a two-item list and a
// table of two columns and one row; and nested lists, code blocks and block quotes. Each is opened
// in the file viewer (offscreen, as the window has it: its model, its load thread, its Markdown
// body), in a process of its own, beside the same bytes as a text file and a one-line README: the
// CPU of the whole process until it is quiet (under 2 % of a core for half a second), its peak
// memory, and the CPU it then uses over 5 s. Then the 12 MB sections document shown as it grows
// from its first half to the whole, and as it is rewritten whole: the CPU until quiet again.
//
// Targets: CPU within 0.5 s per MB beyond the window's own start; twice the size within 2.3x the
// CPU; peak memory within 25x the file above the window's own; quiet after the open (under 2 % of
// a core over 5 s), the 60 MB documents too; a new version within the CPU of a fresh open of it.
#include <benchsupport/ProcessQuiet.h>

#include "window/FileViewerView.h"

#include <QElapsedTimer>
#include <QStringList>

namespace ordinarydocuments {

// A file shown in the file viewer as the window has it (offscreen, 900 x 700): `open` is the CPU
// from the process's start until it is painted, loaded and quiet.
struct ShownFile {
    explicit ShownFile(const QString& path);
    // Loaded whole, and read no more.
    bool loaded();

    quillora::FileViewerView viewer;
    QElapsedTimer clock; // from the open
    benchsupport::Step open;
};

// The parent: every document and size (`only`, when not empty, picks the composition whose name
// holds it; `largest` in MB leaves out larger sizes).
void run(int runs, const QString& only, int largest);
// The child: one file opened; prints its figures on one line. `arguments` as given to main.
int runCase(const QStringList& arguments);
bool isCase(const QStringList& arguments);

} // namespace ordinarydocuments
