#pragma once

// Emoji-heavy files (a chain of 100,000 pictographs joined into one cluster, as a README and as a
// text file; 100,000 emoji in 1,250 lines, plain and as Swift, and on one line) and a letter under
// 1.5 million marks (one cluster of 3 MB, as a README and as a text file) opened by the whole
// application beside a one-line README, and offscreen in the Markdown view (the document prepared
// on a thread, as the file viewer has it) or the text viewer: the largest gap of the event loop
// while each is opened, resized and scrolled, beside a spinning thread's.
#include <QString>

namespace emojifiles {

// `only`, when not empty, picks the files whose names hold it, offscreen alone.
void run(int rounds, const QString& only = {});

} // namespace emojifiles
