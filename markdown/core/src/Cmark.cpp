/*
 * Runs every cmark-gfm parse under one process-wide lock, with the parse's own memory current on
 * the calling thread. Extensions are registered once, before any parse and before their node kinds
 * are read. parseCmark then hands back the tree together with the memory it was made in, so the
 * caller can walk it outside the lock.
 */
#include "Cmark.h"

#include "markdown/Log.h"

#include <string>

extern "C" {
// Exported by the extensions library and assigned when it registers its extensions.
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
}

namespace markdown::detail {

std::mutex& cmarkMutex()
{
    static std::mutex mutex;
    return mutex;
}

void ensureExtensionsRegistered()
{
    static std::once_flag once;
    // The lock keeps registration from running while another thread's parser is using cmark-gfm's
    // global state.
    std::call_once(once, [] {
        std::lock_guard lock(cmarkMutex());
        cmark_gfm_core_extensions_ensure_registered();
    });
}

const ExtensionNodeTypes& extensionNodeTypes()
{
    static const ExtensionNodeTypes types = [] {
        // Registration must come first: the kinds stay CMARK_NODE_NONE until then.
        ensureExtensionsRegistered();
        const ExtensionNodeTypes read{CMARK_NODE_TABLE, CMARK_NODE_TABLE_ROW, CMARK_NODE_TABLE_CELL,
                                      CMARK_NODE_STRIKETHROUGH};
        const std::pair<const char*, cmark_node_type> named[] = {
            {"CMARK_NODE_TABLE", read.table},
            {"CMARK_NODE_TABLE_ROW", read.tableRow},
            {"CMARK_NODE_TABLE_CELL", read.tableCell},
            {"CMARK_NODE_STRIKETHROUGH", read.strikethrough},
        };
        for (const auto& [name, type] : named) {
            // A missing kind is only logged; the struct is still returned with CMARK_NODE_NONE in
            // its place.
            if (type == CMARK_NODE_NONE)
                log(LogLevel::error, logCategory,
                    std::string("Extension node kind ") + name + " is not registered.");
        }
        return read;
    }();
    return types;
}

CmarkTree parseCmark(std::string_view text, unsigned extensions, const std::function<void()>& fed)
{
    static constexpr std::pair<unsigned, const char*> named[] = {
        {CmarkExtension::autolink, "autolink"}, {CmarkExtension::strikethrough, "strikethrough"},
        {CmarkExtension::tagfilter, "tagfilter"}, {CmarkExtension::tasklist, "tasklist"},
        {CmarkExtension::table, "table"},
    };
    ensureExtensionsRegistered();
    auto memory = std::make_unique<CmarkMemory>();
    // The memory is made current before the parser exists, so every block of the parser and tree
    // comes from it.
    const CmarkMemory::Current made(memory.get());
    std::lock_guard lock(cmarkMutex());
    cmark_parser* parser = cmark_parser_new_with_mem(CMARK_OPT_DEFAULT, CmarkMemory::allocator());
    if (!parser)
        return nullptr;
    for (const auto& [flag, name] : named) {
        if (extensions & flag) {
            // An extension that cannot be found by name is skipped without error.
            if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
                cmark_parser_attach_syntax_extension(parser, extension);
        }
    }
    cmark_parser_feed(parser, text.data(), text.size());
    // Still under the lock, but before the costly finish step.
    if (fed)
        fed();
    cmark_node* root = cmark_parser_finish(parser);
    // Freeing the parser leaves the tree valid, since the deleter keeps its memory alive.
    cmark_parser_free(parser);
    return CmarkTree(root, CmarkTreeDeleter{std::move(memory)});
}

} // namespace markdown::detail
