// The texts of a notification: escaping, the JSON field reader, the buttons and the document.
#include "launcher/services/shell/toast_xml.h"

#include <gtest/gtest.h>

TEST(ToastXml, EscapesTheFiveXmlCharactersOnly) {
    EXPECT_EQ(xml_escape(R"(a&b<c>d"e'f)"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
    // The lengths cut both literals inside the entity. The 9 input bytes end in "&am"; the
    // ampersand grows from one byte to five, which gives 13. An entity already in the text is thus
    // escaped again, and control characters and UTF-8 bytes pass unchanged.
    EXPECT_EQ(xml_escape(std::string("\x01\t\n\xC3\xA9 &amp;", 9)), std::string("\x01\t\n\xC3\xA9 &amp;amp;", 13));
    EXPECT_EQ(xml_escape(""), "");
}

// The cases fix how forgiving the reader is. A backslash before n, t or r gives that control
// character, before another character it just disappears, and text that ends too early still gives
// a value. A number or null counts as not found, because only strings are read.
TEST(ToastXml, JsonStringFieldReadsOnlyKeysOfTheObjectsOwnLevel) {
    struct Case {
        const char* object;
        const char* key;
        bool found;
        std::string value;
    };
    const Case cases[] = {
        {R"({"id":"ok"})", "id", true, "ok"},
        {"{ \"id\" :\t \"ok\" }", "id", true, "ok"},
        {R"({"id":"a\nb\tc\rd"})", "id", true, "a\nb\tc\rd"},
        {R"({"id":"q\"q\\b\/"})", "id", true, "q\"q\\b/"},
        {R"({"id":"\u0041"})", "id", true, "u0041"},              // \u is not decoded
        {"{\"id\":\"ab\\", "id", true, "ab\\"},                   // a trailing backslash stays
        {"{\"id\":\"abc", "id", true, "abc"},                     // unterminated: as far as it goes
        {R"({"id":""})", "id", true, ""},
        {R"({"id":7})", "id", false, ""},
        {R"({"id":null,"x":"y"})", "id", false, ""},
        {R"({"x":"y"})", "id", false, ""},
        {R"({"ids":"y"})", "id", false, ""},
        {"", "id", false, ""},
        // A key's text as another key's value is no key.
        {R"({"title":"id","reply":true,"id":"ok"})", "id", true, "ok"},
        {R"({"title":"id","reply":true,"id":"ok"})", "title", true, "id"},
        // Nested objects and arrays are not the object's own level.
        {R"({"more":{"id":"inner"},"id":"outer"})", "id", true, "outer"},
        {R"({"more":[{"id":"inner"}]})", "id", false, ""},
        {R"({"a":"}","id":"x"})", "id", true, "x"},              // braces inside strings do not count
        {R"("id":"bare")", "id", true, "bare"},                   // no braces: the top level
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        // A marker the reader must leave alone when it finds nothing. It also tells a missing
        // field from one that is found and empty, where the value becomes "".
        std::string value = "unchanged";
        EXPECT_EQ(json_string_field(c.object, c.key, &value), c.found);
        EXPECT_EQ(value, c.found ? c.value : "unchanged");
    }
}

// An object becomes a button only if it has a string id; the title is optional and the id is then
// shown in its place. The button's argument is "action:" and the id, escaped like other attribute
// text.
TEST(ToastXml, ActionsBecomeButtonsAndOneReplyBox) {
    // Two reply actions share this one box, with the placeholder of the first: "Type" is kept and
    // "Other" is dropped, while both buttons point to the box by hint-inputId.
    const std::string input = R"(<input id="reply" type="text" placeHolderContent="Type"/>)";
    // A reply without a placeholder still writes the attribute, with an empty value. Only a bare
    // true asks for the box; the string "true" gives a plain button.
    const std::string empty_input = R"(<input id="reply" type="text" placeHolderContent=""/>)";
    struct Case {
        const char* json;
        std::string inputs;
        std::string actions;
    };
    // Objects are found wherever they open and close, so a nested array or stray braces do not
    // hide them. An object that never closes gives no button, although json_string_field alone
    // would read its id.
    const Case cases[] = {
        {R"([{"id":"ok"},{"id":"no","title":"Later"}])", "",
         R"(<action content="ok" arguments="action:ok"/><action content="Later" arguments="action:no"/>)"},
        {R"([{"id":"r1","reply":true,"placeholder":"Type"},{"id":"r2","reply":true,"placeholder":"Other"}])", input,
         R"(<action content="r1" arguments="action:r1" hint-inputId="reply"/><action content="r2" arguments="action:r2" hint-inputId="reply"/>)"},
        {R"([{"id":"p","reply":"true"}])", "", R"(<action content="p" arguments="action:p"/>)"},
        {R"([{"id":"r","reply" : true}])", empty_input, R"(<action content="r" arguments="action:r" hint-inputId="reply"/>)"},
        {R"([{"id":"r","reply":	true}])", empty_input, R"(<action content="r" arguments="action:r" hint-inputId="reply"/>)"},
        {R"([{"id":"f","reply":false}])", "", R"(<action content="f" arguments="action:f"/>)"},
        {R"([{"title":"no id"},{"id":5}])", "", ""},
        {R"([{"title":"x"},{"id":"k"}])", "", R"(<action content="k" arguments="action:k"/>)"},
        {R"([{"id":"it's","title":"<b>"}])", "", R"(<action content="&lt;b&gt;" arguments="action:it&apos;s"/>)"},
        // Mended: keys are read at the object's own level only.
        {R"([{"title":"id","reply":true,"id":"ok"}])", empty_input, R"(<action content="id" arguments="action:ok" hint-inputId="reply"/>)"},
        {R"([{"id":"a","placeholder":"reply","x":true}])", "", R"(<action content="a" arguments="action:a"/>)"},
        // Malformed texts give fewer buttons: stray closing braces, nesting, garbage, unterminated.
        {R"(}}[{"id":"a"}]}{"id":"b"})", "", R"(<action content="a" arguments="action:a"/><action content="b" arguments="action:b"/>)"},
        {R"([[{"id":"deep"}]])", "", R"(<action content="deep" arguments="action:deep"/>)"},
        {R"([{"id":"x","more":{"id":"y"}}])", "", R"(<action content="x" arguments="action:x"/>)"},
        {R"(not json)", "", ""},
        {R"([{"id":"open")", "", ""},
        {R"([{"id":"q\"}"},{"id":"z"}])", "", R"(<action content="q&quot;}" arguments="action:q&quot;}"/><action content="z" arguments="action:z"/>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const ToastActions got = toast_actions(c.json);
        // Boxes and buttons come back as two texts, so that the document can put the box before
        // the buttons whatever the order in the JSON.
        EXPECT_EQ(got.inputs, c.inputs);
        EXPECT_EQ(got.actions, c.actions);
    }
}

TEST(ToastXml, TheWholeDocument) {
    // The part common to all documents. It ends inside the binding, so each expected text goes on
    // with its text elements and closes the binding itself.
    const std::string head = R"(<toast><visual><binding template="ToastGeneric">)";
    // Written when the last member of the spec is false and left out when it is true, where
    // Windows then plays its default sound. It comes after the actions.
    const std::string silent = R"(<audio silent="true"/>)";
    struct Case {
        NotifySpec note;
        std::string xml;
    };
    // The title's text element is written even when it is empty, but an empty body or subtitle is
    // skipped, so a subtitle can be the second text. The actions element appears only if a button
    // came out: the list whose one entry has no id gives none. The escaped quotes in the last
    // placeholder are first read as JSON and then escaped again for XML.
    const Case cases[] = {
        {{"n1", "Hi & bye", "Body", "Sub", R"([{"id":"ok"},{"id":"no","title":"Later"}])", false},
         head + "<text>Hi &amp; bye</text><text>Body</text><text>Sub</text></binding></visual><actions>"
                R"(<action content="ok" arguments="action:ok"/><action content="Later" arguments="action:no"/>)"
                "</actions>" + silent + "</toast>"},
        {{"n", "T", "", "", "", true}, head + "<text>T</text></binding></visual></toast>"},
        {{"n", "", "", "", "", true}, head + "<text></text></binding></visual></toast>"},
        {{"n", "a<b", "B", "", "", true}, head + "<text>a&lt;b</text><text>B</text></binding></visual></toast>"},
        {{"n", "T", "B", "S", "", true}, head + "<text>T</text><text>B</text><text>S</text></binding></visual></toast>"},
        {{"n", "T", "", "S", "", false}, head + "<text>T</text><text>S</text></binding></visual>" + silent + "</toast>"},
        {{"n", "T", "", "", R"([{"title":"no id"}])", true}, head + "<text>T</text></binding></visual></toast>"},
        {{"n", "T", "", "", R"([{"id":"r","reply":true,"placeholder":"Say \"hi\""}])", true},
         head + "<text>T</text></binding></visual><actions>"
                R"(<input id="reply" type="text" placeHolderContent="Say &quot;hi&quot;"/>)"
                R"(<action content="r" arguments="action:r" hint-inputId="reply"/></actions></toast>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(toast_document(c.note), c.xml);
    }
}

// The order is the reverse of the document's, where the body precedes the subtitle. The title is
// not part of the text.
TEST(ToastXml, BalloonTextPutsTheSubtitleFirst) {
    EXPECT_EQ(balloon_text({"n", "T", "B", "S", "", true}), "S\nB");
    EXPECT_EQ(balloon_text({"n", "T", "B", "", "", true}), "B");
    // The line break belongs to the subtitle, so it stays even when no body follows.
    EXPECT_EQ(balloon_text({"n", "T", "", "S", "", true}), "S\n");
}
