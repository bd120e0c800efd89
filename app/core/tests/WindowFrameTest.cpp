/*
 * Tests how a window frame is stored and placed. SettingsStore writes it to the user defaults as
 * text and reads it back, and fromText refuses malformed text. placedOn fits a saved geometry onto
 * a list of screen rectangles.
 */
#include "core/DefaultsKeys.h"
#include "core/SettingsStore.h"
#include "core/WindowFrame.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace quillora;

namespace {

TEST(WindowFrame, IsStoredAsTextAndAnythingElseReadsAsNothing)
{
    QTemporaryDir dir;
    // The defaults file lives in a temporary folder, so the first read finds nothing stored.
    const auto defaults = std::make_shared<platform::UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
    const SettingsStore settings(defaults);
    EXPECT_EQ(settings.mainWindowFrame(), std::nullopt);
    for (const WindowFrame& frame : {WindowFrame{QRect(120, 80, 1400, 900), false}, WindowFrame{QRect(-1600, 0, 800, 600), true}}) {
        settings.setMainWindowFrame(frame);
        // A second store over the same defaults reads what the first one wrote.
        EXPECT_EQ(SettingsStore(defaults).mainWindowFrame(), frame);
    }
    // Only the last frame written remains: the four integers, then "maximized".
    EXPECT_EQ(defaults->string(QString::fromLatin1(defaults_keys::mainWindowFrame)), QStringLiteral("-1600 0 800 600 maximized"));

    // Each text is refused: wrong field counts, an unknown word, a zero width, a negative height,
    // letters, an int-maximum width, a doubled space and a fraction.
    for (const char* text : {"", "1 2 3", "1 2 3 4 5", "1 2 3 4 minimized", "1 2 0 4", "1 2 3 -4", "a 2 3 4",
                             "1 2 2147483647 4", "1  2 3 4", "1.5 2 3 4"})
        EXPECT_EQ(WindowFrame::fromText(QString::fromLatin1(text)), std::nullopt) << text;
    // A boolean under the frame's key reads as no frame at all.
    defaults->setBoolean(QString::fromLatin1(defaults_keys::mainWindowFrame), true);
    EXPECT_EQ(settings.mainWindowFrame(), std::nullopt) << "a value of another type";
}

TEST(WindowFrame, OpensOnTheScreenItOverlapsMostOrTheNearestNoLargerThanItAndInsideIt)
{
    // A laptop's screen less its panel, and a monitor to its right.
    const QList<QRect> screens = {QRect(0, 0, 1600, 968), QRect(1600, 0, 2560, 1440)};
    // Worked cases: a window at 1500 wide 1400 has 100 px on the first screen and 1300 on the
    // monitor, so it moves to x 1600. One at y 500 with height 760 ends past 968, so it rises to
    // 968 − 760 = 208.
    const struct {
        const char* what;
        QRect saved;
        QRect placed;
    } cases[] = {
        {"inside the first screen", QRect(100, 50, 1200, 760), QRect(100, 50, 1200, 760)},
        {"on the monitor", QRect(2000, 100, 1400, 900), QRect(2000, 100, 1400, 900)},
        {"mostly on the monitor", QRect(1500, 100, 1400, 900), QRect(1600, 100, 1400, 900)},
        {"hanging off the bottom", QRect(100, 500, 1200, 760), QRect(100, 208, 1200, 760)},
        {"larger than the screen it is on", QRect(-50, -20, 1800, 1000), QRect(0, 0, 1600, 968)},
        {"on a monitor left of the first, now gone", QRect(-1900, 100, 1400, 900), QRect(0, 68, 1400, 900)},
        {"on a monitor below the second, now gone", QRect(3000, 2000, 1000, 800), QRect(3000, 640, 1000, 800)},
        {"far off every screen and larger than any", QRect(90000, 90000, 5000, 3000), QRect(1600, 0, 2560, 1440)},
    };
    for (const auto& c : cases) {
        // Maximizing never changes the geometry chosen, and the flag comes back unchanged.
        for (const bool maximized : {false, true}) {
            const WindowFrame placed = WindowFrame{c.saved, maximized}.placedOn(screens);
            EXPECT_EQ(placed.geometry, c.placed) << c.what;
            EXPECT_EQ(placed.maximized, maximized) << c.what;
        }
    }
    // With no screens, the saved geometry stays as it is.
    EXPECT_EQ(WindowFrame{QRect(5, 5, 10, 10)}.placedOn({}).geometry, QRect(5, 5, 10, 10)) << "no screens";
}

} // namespace
