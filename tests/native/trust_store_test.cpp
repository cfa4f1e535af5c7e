// The trusted certificates of TLS clients: read once and shared, read again
// when the file changes.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>
#include <string>

#include "modules/socket/trust_store.h"
#include "temp_folder.h"

namespace {

// A self-signed certificate's PEM text, made by the openssl command line.
std::string certificateNamed(const TempFolder &folder, const std::string &name) {
    std::string base = folder.path() + "/" + name;
    std::string line = "/usr/bin/openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" +
                       base + ".key' -out '" + base + ".pem' -days 1 -subj /CN=" + name + " 2>/dev/null";
    if (std::system(line.c_str()) != 0) return "";
    std::ifstream file(base + ".pem");
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int certificatesIn(X509_STORE *store) { return sk_X509_OBJECT_num(X509_STORE_get0_objects(store)); }

// The store's file and folder pointed at the test's own, for one test.
class TrustStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = std::getenv("SSL_CERT_FILE") ? std::getenv("SSL_CERT_FILE") : "";
        setenv("SSL_CERT_DIR", (folder_.path() + "/none").c_str(), 1);
    }
    void TearDown() override {
        if (saved_.empty()) unsetenv("SSL_CERT_FILE");
        else setenv("SSL_CERT_FILE", saved_.c_str(), 1);
        unsetenv("SSL_CERT_DIR");
    }
    TempFolder folder_;
    std::string saved_;
};

TEST_F(TrustStoreTest, ReadOnceSharedAndReadAgainWhenTheFileChanges) {
    std::string first = certificateNamed(folder_, "first"), second = certificateNamed(folder_, "second");
    ASSERT_FALSE(first.empty() || second.empty());
    std::string file = folder_.write("trusted.pem", first);
    setenv("SSL_CERT_FILE", file.c_str(), 1);

    X509_STORE *one = socket_module::trustStore();
    X509_STORE *two = socket_module::trustStore();
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one, two) << "every client shares the store read once";
    EXPECT_EQ(certificatesIn(one), 1);

    folder_.write("trusted.pem", first + second);
    X509_STORE *three = socket_module::trustStore();
    ASSERT_NE(three, nullptr);
    EXPECT_NE(three, one) << "a changed file is read again";
    EXPECT_EQ(certificatesIn(three), 2);
    // The earlier store lives on for the contexts that still hold it.
    EXPECT_EQ(certificatesIn(one), 1);
    for (X509_STORE *store : {one, two, three}) X509_STORE_free(store);
}

}  // namespace
