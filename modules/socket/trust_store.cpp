// The trusted certificates that TLS clients verify their server against:
// read from the platform's default file and folder (or those that
// SSL_CERT_FILE and SSL_CERT_DIR name) once, shared by every client
// context, and read again when one of them changes.
#include <cstdlib>
#include <mutex>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include "trust_store.h"

namespace socket_module {

namespace {

struct FileState {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec changed = {0, 0};

    bool operator==(const FileState &other) const {
        return present == other.present && device == other.device && inode == other.inode && size == other.size &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

FileState stateOf(const char *path) {
    FileState state;
    struct stat info;
    if (!path || stat(path, &info) != 0) return state;
    state.present = true;
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.size = info.st_size;
    state.changed = info.st_mtim;
    return state;
}

const char *pathOf(const char *environmentName, const char *fallback) {
    const char *named = std::getenv(environmentName);
    return named ? named : fallback;
}

struct Sources {
    FileState file;
    FileState folder;

    bool operator==(const Sources &other) const { return file == other.file && folder == other.folder; }
};

Sources currentSources() {
    Sources sources;
    sources.file = stateOf(pathOf(X509_get_default_cert_file_env(), X509_get_default_cert_file()));
    sources.folder = stateOf(pathOf(X509_get_default_cert_dir_env(), X509_get_default_cert_dir()));
    return sources;
}

std::mutex storeLock;
X509_STORE *loaded = nullptr;
Sources loadedFrom;

}  // namespace

X509_STORE *trustStore() {
    Sources now = currentSources();
    std::lock_guard<std::mutex> hold(storeLock);
    if (!loaded || !(now == loadedFrom)) {
        X509_STORE *store = X509_STORE_new();
        if (!store || X509_STORE_set_default_paths(store) != 1) {
            X509_STORE_free(store);
            return nullptr;
        }
        // Contexts that hold the earlier store keep it until they are freed.
        X509_STORE_free(loaded);
        loaded = store;
        loadedFrom = now;
    }
    return X509_STORE_up_ref(loaded) == 1 ? loaded : nullptr;
}

}  // namespace socket_module
