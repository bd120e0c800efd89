/*
 * Gives typed access to a few interface settings kept in the shared user defaults. Each getter
 * supplies its own value when the key is absent (terminal shown, hidden files not shown, split at
 * one half), and each setter writes straight through. The main window frame is stored as text in
 * WindowFrame's format.
 */
#include "core/SettingsStore.h"

#include "core/DefaultsKeys.h"

namespace quillora {

SettingsStore::SettingsStore(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults(std::move(defaults))
{
}

bool SettingsStore::showTerminal() const
{
    return defaults->boolean(QString::fromLatin1(defaults_keys::showTerminal)).value_or(true);
}

void SettingsStore::setShowTerminal(bool show) const
{
    defaults->setBoolean(QString::fromLatin1(defaults_keys::showTerminal), show);
}

bool SettingsStore::showHiddenFilesInTree() const
{
    return defaults->boolean(QString::fromLatin1(defaults_keys::showHiddenFilesInTree)).value_or(false);
}

void SettingsStore::setShowHiddenFilesInTree(bool show) const
{
    defaults->setBoolean(QString::fromLatin1(defaults_keys::showHiddenFilesInTree), show);
}

double SettingsStore::detailSplitFraction() const
{
    return defaults->number(QString::fromLatin1(defaults_keys::detailSplitFraction)).value_or(0.5);
}

void SettingsStore::setDetailSplitFraction(double fraction) const
{
    defaults->setNumber(QString::fromLatin1(defaults_keys::detailSplitFraction), fraction);
}

std::optional<WindowFrame> SettingsStore::mainWindowFrame() const
{
    const auto text = defaults->string(QString::fromLatin1(defaults_keys::mainWindowFrame));
    // A stored string that does not parse as a frame reads the same as an absent key: no frame.
    return text ? WindowFrame::fromText(*text) : std::nullopt;
}

void SettingsStore::setMainWindowFrame(const WindowFrame& frame) const
{
    defaults->setString(QString::fromLatin1(defaults_keys::mainWindowFrame), frame.text());
}

} // namespace quillora
