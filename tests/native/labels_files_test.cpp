// The label files of the package: one file per language, all with the key
// inventory of English in its order, and every text keeping the placeholders,
// markup and line breaks of its English text, since the formatters and the
// native windows rely on them.
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/text/text.h"
#include "script_fixture.h"

using testing_host::run;

namespace {

const char *const kLanguages[] = {"en", "cz", "de", "es", "fr", "it", "ja", "ko",
                                  "nl", "pl", "pt", "ru", "uk", "zh", "zt"};
const int kKeyCount = 372;

std::string labelFolder() { return std::string(TARVO_SOURCE_DIR) + "/package/scripts/config/i18n"; }

std::string readLabelFile(const std::string &code) {
    std::ifstream in(labelFolder() + "/" + code + ".json", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A script literal of the file's bytes, one character per byte, the way the
// labels loader reads the file.
std::string byteLiteral(const std::string &bytes) {
    std::string literal = "'";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') {
            literal += static_cast<char>(c);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            literal += escape;
        }
    }
    return literal + "'";
}

// Runs body with `english` and `labels` bound to the parsed files.
std::string runOnLabels(const std::string &code, const std::string &body) {
    return run("(function (english, labels) {" + body + "})(JSON.parse(" + byteLiteral(readLabelFile("en")) +
               "), JSON.parse(" + byteLiteral(readLabelFile(code)) + "))");
}

TEST(LabelFiles, FolderHoldsExactlyOneFilePerLanguage) {
    std::set<std::string> expected, found;
    for (const char *code : kLanguages) expected.insert(std::string(code) + ".json");
    DIR *dir = opendir(labelFolder().c_str());
    ASSERT_NE(dir, nullptr) << labelFolder();
    while (dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.') found.insert(entry->d_name);
    closedir(dir);
    EXPECT_EQ(found, expected);
}

// The namespaces in file order with their key counts, 372 keys in all.
TEST(LabelFiles, EnglishHoldsTheWholeInventoryGroupedByNamespace) {
    EXPECT_EQ(runOnLabels("en",
                          "var runs = [], last = null;"
                          "Object.keys(english).forEach(function (key) {"
                          "  var space = key.split('/')[1];"
                          "  if (space !== last) runs.push({space: space, count: 0});"
                          "  runs[runs.length - 1].count++; last = space;"
                          "});"
                          "return runs.map(function (r) { return '/' + r.space + ' ' + r.count; }).join(', ');"),
              "/About 14, /AlarmsPanel 4, /Alarm 31, /Install 35, /Menu 4, /Misc 51, /Settings 181, "
              "/Status 36, /Systray 3, /Uninstall 9, /Update 4");
}

class LabelFile : public ::testing::TestWithParam<const char *> {};

// Raw form: UTF-8 without byte-order mark, LF line ends, one key a line (a
// duplicated key would vanish in the parsed object but not here).
TEST_P(LabelFile, IsPlainUtf8WithOneKeyPerLine) {
    std::string bytes = readLabelFile(GetParam());
    ASSERT_FALSE(bytes.empty());
    EXPECT_NE(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0) << "byte-order mark";
    EXPECT_EQ(bytes.find('\r'), std::string::npos) << "carriage return";
    EXPECT_EQ(text::utf8ToWide(bytes).find(u'\uFFFD'), std::u16string::npos) << "invalid UTF-8";
    int keyLines = 0;
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 3, "  \"") == 0) ++keyLines;
    EXPECT_EQ(keyLines, kKeyCount);
}

TEST_P(LabelFile, HasTheKeysOfEnglishInOrderWithTheirPlaceholdersAndMarkup) {
    EXPECT_EQ(runOnLabels(GetParam(),
                          "function shape(text) {"
                          "  return [(text.match(/\\{[^:{}]+(:\\d)?\\}/g) || []).sort().join(' '),"
                          "          (text.match(/<[^>]*>/g) || []).join(''),"
                          "          text.split('\\n').length + ' lines'].join(' | ');"
                          "}"
                          "var problems = [], englishKeys = Object.keys(english), keys = Object.keys(labels);"
                          "for (var i = 0; i < Math.max(englishKeys.length, keys.length); i++)"
                          "  if (keys[i] !== englishKeys[i]) {"
                          "    problems.push('key #' + i + ' is ' + keys[i] + ', English has ' + englishKeys[i]);"
                          "    break;"
                          "  }"
                          "englishKeys.forEach(function (key) {"
                          "  var text = labels[key];"
                          "  if (typeof text !== 'string' || text === '') problems.push(key + ': no text');"
                          "  else if (shape(text) !== shape(english[key]))"
                          "    problems.push(key + ': ' + shape(text) + ', English has ' + shape(english[key]));"
                          "});"
                          "return problems.join('\\n');"),
              "");
}

// Each file names every language in its own words (the language field shows
// these as value labels), so no name may be left in English or repeated.
TEST_P(LabelFile, NamesEveryLanguageInItsOwnWords) {
    std::string codes = "[";
    for (const char *code : kLanguages) codes += std::string("'") + code + "',";
    codes += "]";
    EXPECT_EQ(runOnLabels(GetParam(),
                          "var own = '" + std::string(GetParam()) + "' !== 'en', seen = {}, problems = [];" +
                              codes + ".forEach(function (code) {"
                          "  var key = '/Settings/System/Language/' + code, name = labels[key];"
                          "  if (!name) problems.push(code + ': missing');"
                          "  else if (own && name === english[key]) problems.push(code + ': English name');"
                          "  else if (seen[name]) problems.push(code + ': same name as ' + seen[name]);"
                          "  seen[name] = code;"
                          "});"
                          "return problems.join(', ');"),
              "");
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, LabelFile, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
