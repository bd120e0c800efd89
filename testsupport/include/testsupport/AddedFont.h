#pragma once

#include <QDir>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace testsupport {

// Font files of desktop packages that tests add to the DejaVu faces the GUI test mains pin.
inline const QString colourEmojiFontFile = QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"); // fonts-noto-color-emoji
inline const QString symbolsFontFile = QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"); // fonts-noto-core
inline const QString notoMonoFontFile = QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf"); // fonts-noto-mono

// A font file added to the fonts the test sees for as long as this lives. A test that needs it
// skips when it is missing: `if (!font.isAdded()) GTEST_SKIP() << ...`.
class AddedFont {
public:
    explicit AddedFont(const QString& path) : m_id(QFontDatabase::addApplicationFont(path)) {}
    ~AddedFont()
    {
        if (m_id >= 0)
            QFontDatabase::removeApplicationFont(m_id);
    }
    AddedFont(const AddedFont&) = delete;
    AddedFont& operator=(const AddedFont&) = delete;

    bool isAdded() const { return m_id >= 0; }

private:
    int m_id;
};

// The folders of the fonts .ci/run installs besides the pinned ones (fonts-noto-core,
// fonts-noto-mono, fonts-noto-color-emoji, fonts-urw-base35): what the system's fallback finds
// on CI and on most desktops.
inline const QStringList ciFontFolders{QStringLiteral("/usr/share/fonts/truetype/noto"),
                                       QStringLiteral("/usr/share/fonts/opentype/urw-base35"),
                                       QStringLiteral("/usr/share/fonts/type1/urw-base35")};

// Every font file of some folders, added for as long as this lives.
class AddedFonts {
public:
    explicit AddedFonts(const QStringList& folders)
    {
        const QStringList fontFiles{QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.t1")};
        for (const QString& folder : folders)
            for (const QString& name : QDir(folder).entryList(fontFiles, QDir::Files))
                if (auto font = std::make_unique<AddedFont>(folder + QLatin1Char('/') + name); font->isAdded())
                    m_fonts.push_back(std::move(font));
    }

    std::size_t count() const { return m_fonts.size(); }

private:
    std::vector<std::unique_ptr<AddedFont>> m_fonts;
};

} // namespace testsupport
