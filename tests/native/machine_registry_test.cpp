// The registry functions on the file-backed registry: type rules, limits,
// roots, enumeration, deletion, names that would leave the store, and
// writers in several processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry/registry.h"
#include "script_fixture.h"
#include "temp_folder.h"

using testing_host::run;

namespace {

// Gives each test an empty store of its own. The helpers reach one key from two sides: set and get
// go through the script functions, stored and store through the C++ interface, so a test can
// compare the bytes kept with what a script sees.
class MachineRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the path is chosen here. The folder does not exist yet, so the first write has to
        // create it.
        store_ = folder_.path() + "/registry";
        setenv("TARVO_REGISTRY_ROOT", store_.c_str(), 1);
    }
    void TearDown() override { unsetenv("TARVO_REGISTRY_ROOT"); }

    // The fields are pasted in as script source. Four backslashes here are two in the script and
    // one in the path. Empty fields leave a comma before the closing brace, which script syntax
    // allows.
    static std::string request(const std::string &fields) {
        return "{root: 'HKEY_LOCAL_MACHINE', path: 'SOFTWARE\\\\Tavex', " + fields + "}";
    }
    static std::string set(const std::string &fields) { return run("System.setRegistry(" + request(fields) + ")"); }
    // Going through JSON keeps the types apart: the text "12" comes back with quotes, the number
    // 12 without.
    static std::string get(const std::string &fields) {
        return run("JSON.stringify(System.getRegistry(" + request(fields) + "))");
    }
    // A failed read is reported but does not stop the test, which then goes on with a default
    // value. Zero means success here.
    static registry::Value stored(const std::string &name) {
        registry::Value value;
        EXPECT_EQ(registry::readValue(registry::Root::localMachine, "SOFTWARE\\Tavex", name, &value), 0) << name;
        return value;
    }
    // Writes the given type and bytes as they are, without the choice of type that setRegistry
    // makes. A failed assertion leaves only this helper, not the calling test.
    static void store(const std::string &name, registry::ValueType type, const std::string &data) {
        ASSERT_EQ(registry::writeValue(registry::Root::localMachine, "SOFTWARE\\Tavex", name, {type, data}), 0);
    }

    TempFolder folder_;
    std::string store_;
};

// Each character becomes two bytes, low byte first, with a zero high byte: "a" gives 61 00.
// Characters above that range have to be spelled out as bytes by the caller. The terminator is two
// more zero bytes, left out on request.
std::string utf16(const std::string &ascii, bool terminated = true) {
    std::string bytes;
    for (char c : ascii) bytes += std::string{c, '\0'};
    return terminated ? bytes + std::string(2, '\0') : bytes;
}

struct WriteCase {
    const char *value;  // script expression
    registry::ValueType type;
    std::string data;
    const char *readBack;  // JSON of what getRegistry gives
};

TEST_F(MachineRegistry, WritesSmallIntegersAsDwordsAndEverythingElseAsText) {
    // The largest integer kept as a dword is 1073741823, or 2^30 - 1; one more is written as text.
    // Negative numbers come back unsigned: -1073741823 is stored as 01 00 00 c0 and read as
    // 4294967296 - 1073741823 = 3221225473. Data with zero bytes needs an explicit length, since a
    // plain literal would end at the first one.
    const WriteCase cases[] = {
        {"-1", registry::ValueType::dword, std::string(4, '\xff'), "4294967295"},
        {"1073741823", registry::ValueType::dword, "\xff\xff\xff\x3f", "1073741823"},
        {"-1073741823", registry::ValueType::dword, std::string("\x01\x00\x00\xc0", 4), "3221225473"},
        {"0", registry::ValueType::dword, std::string(4, '\0'), "0"},
        {"1073741824", registry::ValueType::string, utf16("1073741824"), "\"1073741824\""},
        {"2147483648", registry::ValueType::string, utf16("2147483648"), "\"2147483648\""},
        {"1.5", registry::ValueType::string, utf16("1.5"), "\"1.5\""},
        {"true", registry::ValueType::string, utf16("true"), "\"true\""},
        {"'12'", registry::ValueType::string, utf16("12"), "\"12\""},
        {"null", registry::ValueType::string, utf16("null"), "\"null\""},
        {"undefined", registry::ValueType::string, utf16(""), "\"\""},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.value);
        // All cases write the same value, so each write must replace the type as well as the data.
        // The assertion stops the test on a failed write, before the previous case's value could
        // be read.
        ASSERT_EQ(set(std::string("key: 'v', value: ") + c.value), "true");
        registry::Value value = stored("v");
        EXPECT_EQ(value.type, c.type);
        EXPECT_EQ(value.data, c.data);
        EXPECT_EQ(get("key: 'v'"), c.readBack);
    }
    // Leaving value out counts as undefined and stores an empty text. No root is given either, and
    // the value still lands under the local machine root, where stored looks.
    EXPECT_EQ(run("System.setRegistry({path: 'SOFTWARE\\\\Tavex', key: 'missing'})"), "true");
    EXPECT_EQ(stored("missing").data, utf16(""));
}

TEST_F(MachineRegistry, TextsComeBackAsWrittenUpToTheirFirstNul) {
    EXPECT_EQ(set("key: 'Path', value: '/opt/Gr\\u00fc\\u00dfe \\u20ac'"), "true");
    // Two bytes for each character, low byte first: U+00FC is fc 00 and U+20AC is ac 20. The
    // length of 12 keeps the zero bytes and includes the terminator.
    EXPECT_EQ(stored("Path").data, utf16("/opt/Gr", false) + std::string("\xfc\0\xdf\0e\0 \0\xac\x20\0\0", 12));
    // Compared inside the script, so that only the word true has to pass through the text
    // conversion of run.
    EXPECT_EQ(run("System.getRegistry(" + request("key: 'Path'") + ") === '/opt/Gr\\u00fc\\u00dfe \\u20ac'"), "true");
    store("cut", registry::ValueType::string, utf16("ab", false) + std::string(2, '\0') + utf16("cd"));
    EXPECT_EQ(get("key: 'cut'"), "\"ab\"");
}

TEST_F(MachineRegistry, ReadsOnlyTextsAndDwordsWithinTheBufferElseTheDefault) {
    // The limit is 4096 bytes and counts the terminator. 2048 characters without one fill it
    // exactly, while the same text with one takes 4098 bytes and is treated as unreadable.
    store("full", registry::ValueType::string, utf16(std::string(2048, 'x'), false));
    store("over", registry::ValueType::string, utf16(std::string(2048, 'x')));
    store("expand", registry::ValueType::expandString, utf16("%TEMP%"));
    store("multi", registry::ValueType::multiString, utf16("a") + utf16(""));
    store("binary", registry::ValueType::binary, "\x01\x02");

    EXPECT_EQ(run("System.getRegistry(" + request("key: 'full'") + ").length"), "2048");
    // Text that is too long, a type other than string and dword, and an absent value all end the
    // same way: def if the request has one, otherwise undefined.
    for (const char *name : {"over", "expand", "multi", "binary", "absent"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(get(std::string("key: '") + name + "', def: 'fallback'"), "\"fallback\"");
        EXPECT_EQ(run("System.getRegistry(" + request(std::string("key: '") + name + "'") + ")"), "undefined");
    }
    // A missing key behaves like a missing value, and a def of 0 is returned although it counts as
    // false in a script.
    EXPECT_EQ(run("System.getRegistry({path: 'NO\\\\SUCH', key: 'x', def: 0})"), "0");
}

// First means first in the registry's own order of names, not in the text: 'HKEY_USERS or
// HKEY_CLASSES_ROOT' selects HKEY_CLASSES_ROOT. Text around a name is ignored, but short forms and
// lower case match nothing, so writes give false and reads the default.
TEST_F(MachineRegistry, SelectsTheFirstRootNameTheTextContains) {
    struct RootCase {
        const char *root;
        const char *canonical;  // where the value must land; nullptr: nowhere
    } cases[] = {
        {"HKEY_CURRENT_USER", "HKEY_CURRENT_USER"},
        {"HKEY_LOCAL_MACHINE\\\\SOFTWARE", "HKEY_LOCAL_MACHINE"},
        {"HKEY_USERS or HKEY_CLASSES_ROOT", "HKEY_CLASSES_ROOT"},
        {"HKEY_CURRENT_CONFIG", "HKEY_CURRENT_CONFIG"},
        {"HKCU", nullptr},
        {"HKLM", nullptr},
        {"hkey_local_machine", nullptr},
    };
    int n = 0;
    for (const RootCase &c : cases) {
        SCOPED_TRACE(c.root);
        // A value name of its own for each case, k0, k1 and so on, so that a value left by an
        // earlier case cannot answer for this one.
        std::string key = "k" + std::to_string(n++);
        std::string fields = std::string("path: 'P', key: '") + key + "', value: 'x', def: 'none'";
        EXPECT_EQ(run(std::string("System.setRegistry({root: '") + c.root + "', " + fields + "})"),
                  c.canonical ? "true" : "false");
        EXPECT_EQ(run(std::string("System.getRegistry({root: '") + c.root + "', " + fields + "})"),
                  c.canonical ? "x" : "none");
        // Reading again through the full root name shows where the value went, which the read
        // through the same odd text could not.
        if (c.canonical) {
            EXPECT_EQ(run(std::string("System.getRegistry({root: '") + c.canonical + "', " + fields + "})"), "x");
        }
    }
}

TEST_F(MachineRegistry, MatchesKeyAndValueNamesWithoutRegardToCase) {
    ASSERT_EQ(set("key: 'InstallPath', value: 'a'"), "true");
    EXPECT_EQ(run("System.getRegistry({path: 'software\\\\TAVEX', key: 'installpath'})"), "a");
    // Another spelling must replace the existing value instead of adding a second one. The key
    // also keeps the spelling it was created with, as the listing below shows.
    ASSERT_EQ(run("System.setRegistry({path: 'Software\\\\tavex', key: 'INSTALLPATH', value: 'b'})"), "true");
    EXPECT_EQ(get("key: 'InstallPath'"), "\"b\"");
    EXPECT_EQ(run("System.enumRegistry({path: 'SOFTWARE'})"), "Tavex");
    // The unnamed default value is a value of its own.
    ASSERT_EQ(set("value: 'default'"), "true");
    EXPECT_EQ(get(""), "\"default\"");
    EXPECT_EQ(get("key: 'InstallPath'"), "\"b\"");
}

// Sorting ignores case: by byte value alpha would come after Zeta. Writing to Beta\Inner also
// creates Beta, and only direct subkeys are listed. A key without subkeys gives an empty array,
// while a missing key or an unknown root gives undefined.
TEST_F(MachineRegistry, ListsSubkeysSortedAndNoValues) {
    for (const char *path : {"Zeta", "alpha", "Beta\\\\Inner"})
        ASSERT_EQ(run(std::string("System.setRegistry({path: 'SOFTWARE\\\\Tavex\\\\") + path + "', value: 1})"), "true");
    ASSERT_EQ(set("key: 'value', value: 1"), "true");
    EXPECT_EQ(run("System.enumRegistry(" + request("") + ").join(',')"), "alpha,Beta,Zeta");
    EXPECT_EQ(run("JSON.stringify(System.enumRegistry({path: 'SOFTWARE\\\\Tavex\\\\Zeta'}))"), "[]");
    EXPECT_EQ(run("System.enumRegistry({path: 'SOFTWARE\\\\None'})"), "undefined");
    EXPECT_EQ(run("System.enumRegistry({root: 'HKLM', path: 'SOFTWARE'})"), "undefined");
}

// The steps build on each other. A request with a key field deletes that value, one without it
// deletes the registry key itself. Tavex cannot go while Sub exists, so the same request fails
// first and succeeds once Sub is deleted. Deleting what is already gone gives false.
TEST_F(MachineRegistry, DeletesValuesAndOnlyKeysWithoutSubkeys) {
    ASSERT_EQ(set("key: 'a', value: 1"), "true");
    ASSERT_EQ(run("System.setRegistry({path: 'SOFTWARE\\\\Tavex\\\\Sub', key: 'b', value: 2})"), "true");

    EXPECT_EQ(run("System.delRegistry(" + request("key: 'A'") + ")"), "true");
    EXPECT_EQ(run("System.delRegistry(" + request("key: 'a'") + ")"), "false");
    EXPECT_EQ(run("System.delRegistry(" + request("") + ")"), "false");  // it has the subkey Sub
    EXPECT_EQ(run("System.enumRegistry(" + request("") + ").join()"), "Sub");
    EXPECT_EQ(run("System.delRegistry({path: 'SOFTWARE\\\\Tavex\\\\Sub'})"), "true");  // values go with it
    EXPECT_EQ(run("System.delRegistry({path: 'SOFTWARE\\\\Tavex\\\\Sub'})"), "false");
    EXPECT_EQ(run("System.delRegistry(" + request("") + ")"), "true");
    EXPECT_EQ(run("System.delRegistry({path: ''})"), "false");  // a root key stays
    EXPECT_EQ(run("System.delRegistry({root: 'HKLM', path: 'SOFTWARE'})"), "false");
    // SOFTWARE outlives its last subkey: an empty array means that the key is still there.
    EXPECT_EQ(run("JSON.stringify(System.enumRegistry({path: 'SOFTWARE'}))"), "[]");
}

TEST_F(MachineRegistry, RefusesNamesThatWouldLeaveTheStoreOrAliasAKey) {
    // Both separators are tried, and two dots are refused even inside a name, as in a..b. Each
    // function refuses in its usual way for a failure: false, the default or undefined.
    for (const char *path : {"..\\\\..\\\\outside", "SOFTWARE\\\\..", "a..b", "SOFTWARE/../../outside", ".\\\\SOFTWARE"}) {
        SCOPED_TRACE(path);
        std::string fields = std::string("path: '") + path + "', key: 'x'";
        EXPECT_EQ(run("System.setRegistry({" + fields + ", value: 1})"), "false");
        EXPECT_EQ(run("System.getRegistry({" + fields + ", def: 'refused'})"), "refused");
        EXPECT_EQ(run("System.enumRegistry({" + fields + "})"), "undefined");
        EXPECT_EQ(run("System.delRegistry({" + fields + "})"), "false");
    }
    // The explicit length keeps the NUL inside the name; without it the name would be just A. It
    // goes straight to the C++ interface.
    std::string nul("A\0B", 3);
    EXPECT_EQ(registry::writeValue(registry::Root::localMachine, nul, "x", {}), -EINVAL);
    struct stat st;
    // Looks both beside the store and directly in its top folder, the places that paths climbing
    // by a different number of levels could reach.
    EXPECT_NE(stat((folder_.path() + "/outside").c_str(), &st), 0);
    EXPECT_NE(stat((store_ + "/outside").c_str(), &st), 0);
}

// The messages differ by function: getRegistry and enumRegistry throw the usage error when called
// with nothing, but the regRequest error for an explicit undefined. setRegistry and delRegistry
// throw the regRequest error in both cases.
TEST_F(MachineRegistry, ReportsAMissingRequestAndReadsOtherValuesAsDefaults) {
    const char *usage = "throws Error: Native function format error: ";
    EXPECT_EQ(run("System.getRegistry()"), std::string(usage) + "System.getRegistry(<regRequest>)");
    EXPECT_EQ(run("System.enumRegistry()"), std::string(usage) + "System.enumRegistry(<regRequest>)");
    for (const char *call : {"getRegistry(undefined)", "enumRegistry(undefined)", "setRegistry()",
                             "setRegistry(undefined)", "delRegistry()", "delRegistry(undefined)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(run(std::string("System.") + call), "throws Error: System: regRequest is undefined");
    }
    // Not an object: the whole machine key, whose default value is unset.
    EXPECT_EQ(run("System.getRegistry(5)"), "undefined");
    EXPECT_EQ(run("System.getRegistry(null)"), "undefined");
}

// Each writer rewrites the key's values file; without the store's lock a
// write would drop the values the other process had just added.
TEST_F(MachineRegistry, WritersInTwoProcessesLoseNothing) {
    const int kWriters = 2, kValues = 60;
    pid_t children[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        children[w] = fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            int failures = 0;
            for (int i = 0; i < kValues; ++i) {
                std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
                // Failures are only counted here, because a test failure noted in the child
                // process would not reach the parent. The exit status carries the result across.
                failures += registry::writeValue(registry::Root::localMachine, "Shared\\Key", name,
                                                 {registry::ValueType::dword, std::string(4, '\1')}) != 0;
            }
            // _exit ends the child at once. A return would let it carry on with the test program
            // as a second copy, and a plain exit would run the handlers and flush the buffers
            // copied from the parent.
            _exit(failures ? 1 : 0);
        }
    }
    // Both writers must have ended before the values are read, or a value still to come would look
    // lost.
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // All 2 x 60 values must be there. The path is read in lower case although it was written as
    // Shared\Key.
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kValues; ++i) {
            registry::Value value;
            std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
            EXPECT_EQ(registry::readValue(registry::Root::localMachine, "shared\\key", name, &value), 0) << name;
        }
    }
}

}  // namespace
