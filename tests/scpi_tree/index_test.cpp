// The child index against the walk of every node: on a tree of the shapes
// whose checks act when they miss (indexed siblings, optional nodes and
// branches, leaf-first nodes, headers read from the stored path), random
// program messages give the same answers, errors, stored paths and journal
// either way.
#include <cstring>
#include <random>

#include "remote/scpi/state_reporter.h"
#include "scpi_tree/scpi_tree.h"
#include "tests/support/tree_kit.h"

namespace {

// Answers which leaf ran, with the suffix and the mode it saw.
void seen(TreeUnit& u, RowArg arg)
{
    char text[48];
    snprintf(text, sizeof text, "%d/%d/%d", int(arg.tag), int(u.index), int(u.mode));
    u.error = tree_answer(u, text);
}

constexpr Leaf leafOf(int32_t tag)
{
    return Leaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = seen, .arg = {.tag = tag}};
}
constexpr Leaf leaves[] = {leafOf(0), leafOf(1), leafOf(2), leafOf(3), leafOf(4), leafOf(5), leafOf(6),
                           leafOf(7), leafOf(8), leafOf(9), leafOf(10), leafOf(11), leafOf(12), leafOf(13)};

constexpr auto cwChildren = tree_children({
    {.keyword = "CW", .kind = NodeKind::Optional, .leaf = &leaves[0]},
    {.keyword = "STEP", .leaf = &leaves[1]},
    {.keyword = "STARt", .leaf = &leaves[2]},
});
constexpr auto amChildren = tree_children({
    {.keyword = "STATe", .leaf = &leaves[3]},
    {.keyword = "DEPTh", .leaf = &leaves[4]},
});
constexpr auto immediateChildren = tree_children({
    {.keyword = "IMMediate", .kind = NodeKind::Optional, .leaf = &leaves[5]},
});
constexpr auto powerChildren = tree_children({
    {.keyword = "LEVel", .kind = NodeKind::Optional, .children = immediateChildren},
    {.keyword = "ALC", .leaf = &leaves[6]},
});
constexpr auto listChildren = tree_children({{.keyword = "POINts", .leaf = &leaves[7]}});
constexpr auto sourceChildren = tree_children({
    {.keyword = "AM", .kind = NodeKind::Indexed, .children = amChildren},
    {.keyword = "FREQuency", .children = cwChildren},
    {.keyword = "FM", .kind = NodeKind::Indexed, .leaf = &leaves[8]},
    {.keyword = "LIST", .children = listChildren, .leaf = &leaves[9], .flags = NODE_LEAF_FIRST},
    {.keyword = "P1DB", .leaf = &leaves[10]},
    {.keyword = "PM", .kind = NodeKind::Indexed, .children = amChildren},
    {.keyword = "POWer", .children = powerChildren},
    {.keyword = "PHASe", .leaf = &leaves[11]},
});
constexpr auto markerChildren = tree_children({{.keyword = "X", .leaf = &leaves[12]}});
constexpr auto channelChildren = tree_children({
    {.keyword = "MARKer", .kind = NodeKind::Indexed, .children = markerChildren},
    {.keyword = "SPAN", .leaf = &leaves[13]},
    {.keyword = "TRACe", .kind = NodeKind::Optional, .children = markerChildren},
    {.keyword = "STATe", .leaf = &leaves[3]},
});

// Skip guards: a node that does not exist now is not even checked, so an
// indexed one clears no suffix.
bool absent()
{
    return false;
}
bool present()
{
    return true;
}
// Nodes the table reaches through an entry, as a subtree of another file.
constexpr Node auxModulation{.keyword = "PM", .kind = NodeKind::Indexed, .children = amChildren};
constexpr Node auxAbsentLevel{.keyword = "LEVel", .leaf = &leaves[5], .guard = absent};
constexpr auto auxChildren = tree_children({
    {.keyword = "OFFSet", .kind = NodeKind::Indexed, .leaf = &leaves[0], .guard = absent},
    {.keyword = "LEVel", .elsewhere = &auxAbsentLevel},
    {.keyword = "LEVel", .leaf = &leaves[1]},
    {.keyword = "PM", .kind = NodeKind::Indexed, .elsewhere = &auxModulation},
    {.keyword = "GAIN", .kind = NodeKind::Indexed, .leaf = &leaves[2], .guard = present},
    {.keyword = "LIMit", .leaf = &leaves[3], .guard = absent},
    {.keyword = "LIMit", .leaf = &leaves[4]},
});

constexpr Node source{.keyword = "SOURce", .kind = NodeKind::OptionalBranch, .children = sourceChildren};
constexpr Node channel{.keyword = "CHANnel", .kind = NodeKind::Indexed, .children = channelChildren};
constexpr Node diagnostic{.keyword = "DIAGnostic", .children = channelChildren};
constexpr Node aux{.keyword = "AUX", .kind = NodeKind::Indexed, .children = auxChildren};
constexpr const Node* first[] = {&diagnostic, &source};
constexpr const Node* second[] = {&channel, &aux};
const TreeChains tree{first, second};

struct Outcome {
    std::string answers;
    std::string errors;
    std::string path;
    std::string journal;
};

struct ChildIndex : TreeKit {
    void SetUp() override
    {
        TreeKit::SetUp();
        scpi_parser_setTree(&tree);
    }
    void TearDown() override
    {
        scpi_parser_setTree(nullptr);
        tree_walkEveryNode = false;
        TreeKit::TearDown();
    }
    Outcome run(const std::string& text, bool everyNode)
    {
        tree_walkEveryNode = everyNode;
        state_reporter_init();
        Outcome o;
        o.answers = message(text.c_str());
        o.errors = errors();
        o.path = link.storedPath;
        o.journal = journal();
        return o;
    }
};

TEST_F(ChildIndex, AnswersOfTheTreeOfShapes)
{
    // The suffix an indexed sibling's miss clears is gone for the leaf
    // behind it, whether its header is read from the stored path or not.
    EXPECT_EQ(message("CHAN3:SPAN?;STAT?"), "13/2147483647/1;3/2147483647/1");
    EXPECT_EQ(message("CHAN3:MARK2:X?;:SOUR:PM4:DEPT 1"), "12/2/1;4/4/2");
    // AM<n> and MARKer<n> are tried before the node that matches and clear
    // the suffix of SOURce2 and CHANnel2; optional nodes behind a matched
    // node, a leaf-first node, digits in a short form, a branch left out.
    const char* const cases[][2] = {
        {"SOUR2:FREQ:STEP 1", "1/2147483647/2"}, {"CHAN2:X?", "12/2147483647/1"},
        {"PM7:STAT?", "3/7/1"},                  {"CHAN:TRAC:X?", "12/2147483647/1"},
        {"SOUR:FREQ?", "0/2147483647/1"},        {"FREQ:CW?", "0/2147483647/1"},
        {"POW?", "5/2147483647/1"},              {"POW:LEV:IMM?", "5/2147483647/1"},
        {"SOUR:POW:ALC?", "6/2147483647/1"},     {"LIST?", "9/2147483647/1"},
        {"LIST:POIN?", "7/2147483647/1"},        {"P1DB?", "10/2147483647/1"},
        // A written optional node whose children miss lets its siblings try
        // the word behind it.
        {"CHAN:TRAC:STAT?", "3/2147483647/1"},
        // Guarded away: no suffix cleared, the next sibling of the same
        // keyword takes the word.
        {"AUX2:LEV?", "1/2/1"},
        {"AUX:GAIN3?", "2/3/1"},
        {"AUX:LIM?", "4/2147483647/1"},
        // Through an entry: the node it points to, its suffix, its guard.
        {"AUX:PM2:STAT?", "3/2/1"},
        {"AUX:PM:DEPT 1", "4/2147483647/2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message(c[0]), c[1]) << c[0];
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(message("AUX:OFFS?"), "");
    EXPECT_EQ(errors(), "-113");
}

// A header along the tree: short or long forms in any case, suffixes,
// optional nodes written or left out, now and then a sibling's word where
// a child's should be, or a word of no node at all.
struct Headers {
    std::mt19937 random{20260417};

    bool chance(int percent) { return int(random() % 100) < percent; }

    std::string word(const Node& n)
    {
        std::string w = n.keyword;
        if (chance(50)) {
            size_t shortLength = 0;
            while (shortLength < w.size() && !(w[shortLength] >= 'a' && w[shortLength] <= 'z'))
                ++shortLength;
            w.resize(shortLength);
        }
        for (char& c : w)
            if (chance(20))
                c = char(c >= 'a' ? c - 'a' + 'A' : (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        if (n.kind == NodeKind::Indexed && chance(60))
            w += chance(90) ? std::to_string(random() % 5) : "99999999999";
        return w;
    }

    void along(std::string& h, const Node* const* table, size_t count)
    {
        static const char* const noise[] = {"FOO", "S", "P", "", "STA", "FREQX"};
        if (chance(8)) {
            h += std::string(h.empty() ? "" : ":") + noise[random() % 6];
            return;
        }
        size_t i = random() % count;
        const Node& n = table[i]->elsewhere ? *table[i]->elsewhere : *table[i];
        bool optional = n.kind == NodeKind::Optional || n.kind == NodeKind::OptionalBranch;
        if (!optional || chance(50))
            h += (h.empty() ? "" : ":") + word(n);
        if (chance(15)) {
            along(h, table, count);  // a sibling's word
            return;
        }
        if (!n.children.empty() && chance(80)) {
            const Node* children[32];
            size_t m = 0;
            for (const Node& c : n.children)
                children[m++] = &c;
            along(h, children, m);
        }
    }

    std::string unit()
    {
        static const char* const endings[] = {"?", " 1", "", "? MAX", ":", "?:"};
        std::string h = chance(20) ? ":" : "";
        const Node* top[] = {&diagnostic, &source, &channel, &aux};
        along(h, top, 4);
        return h + endings[random() % 6];
    }
};

TEST_F(ChildIndex, IndexedWalkActsAsTheWalkOfEveryNode)
{
    Headers headers;
    for (int round = 0; round < 3000; ++round) {
        std::string text = headers.unit();
        for (int more = int(headers.random() % 3); more > 0; --more)
            text += ";" + headers.unit();
        Outcome every = run(text, true);
        Outcome indexed = run(text, false);
        ASSERT_EQ(indexed.answers, every.answers) << text;
        ASSERT_EQ(indexed.errors, every.errors) << text;
        ASSERT_EQ(indexed.path, every.path) << text;
        ASSERT_EQ(indexed.journal, every.journal) << text;
    }
}

}  // namespace
