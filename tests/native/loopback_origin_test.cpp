// Which page addresses may reach a web window's bound function.
#include <gtest/gtest.h>

#include "platform/ui/web_window.h"

// An origin is scheme, host and port as written, without path, query or fragment; an empty text
// means the page has none. The host must match as a whole, so 127.0.0.1.evil.example is refused,
// as is an address with a user name. A colon after the host must be followed by digits only.
TEST(LoopbackOrigin, OnlyHttpAddressesOfTheLoopbackHostHaveOne) {
    struct Case {
        const char *url;
        const char *origin;
    } cases[] = {
            {"http://127.0.0.1:4679/", "http://127.0.0.1:4679"},
            {"http://127.0.0.1:4679/#/dev", "http://127.0.0.1:4679"},
            {"http://127.0.0.1:4679?x=1", "http://127.0.0.1:4679"},
            {"https://localhost/index.html", "https://localhost"},
            {"http://[::1]:8080/", "http://[::1]:8080"},
            {"http://127.0.0.1", "http://127.0.0.1"},
            {"http://127.0.0.1.evil.example/", ""},
            {"http://evil.example/?127.0.0.1", ""},
            {"http://user@127.0.0.1/", ""},
            {"http://127.0.0.1:/", ""},
            {"http://127.0.0.1:80x/", ""},
            {"http://[::1/", ""},
            {"http:///", ""},
            {"file:///tmp/page.html", ""},
            {"about:blank", ""},
            {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(ui::loopbackOrigin(c.url), c.origin) << c.url;
}
