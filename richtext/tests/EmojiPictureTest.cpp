#include "richtext/gui/EmojiPicture.h"

#include "richtext/gui/EmojiFont.h"

#include <testsupport/AddedFont.h>
#include <testsupport/GlyphRuns.h>

#include <gtest/gtest.h>

#include <optional>

using namespace richtext;

// A picture is the colour font's one glyph for its cluster (a grin, a heart with its selector, a
// keycap, a thumb with its skin tone), at the size of the text font it is drawn in, whatever
// fonts with outlines for pictographs stand before the colour font among the fallbacks.
TEST(EmojiFace, APictureIsTheColourFontsOneGlyphForItsCluster)
{
    const testsupport::AddedFont emoji(testsupport::colourEmojiFontFile);
    if (!emoji.isAdded())
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    for (const bool withSymbols : {false, true}) {
        std::optional<testsupport::AddedFont> symbols;
        if (withSymbols) {
            symbols.emplace(testsupport::symbolsFontFile);
            if (!symbols->isAdded())
                GTEST_SKIP() << "fonts-noto-core is not installed";
        }
        for (const int size : {13, 32}) {
            SCOPED_TRACE(std::to_string(size) + (withSymbols ? " px, with Noto Sans Symbols2" : " px"));
            QFont text(QStringLiteral("DejaVu Sans"));
            text.setPixelSize(size);
            const std::shared_ptr<EmojiFace> face = EmojiFace::forTextFont(text);
            for (const QString& piece : testsupport::emojiPieces) {
                const EmojiPicture picture = face->picture(piece);
                EXPECT_EQ(testsupport::glyphFamiliesByPiece(piece, [&](int, int) { return picture.glyphs; }),
                          QStringList{piece + QStringLiteral(": Noto Color Emoji")});
                EXPECT_GT(picture.advance, 0.8 * size) << piece.toStdString();
                EXPECT_LT(picture.advance, 1.5 * size) << piece.toStdString();
                EXPECT_GT(picture.ascent, 0.5 * size) << piece.toStdString();
            }
        }
    }
}
