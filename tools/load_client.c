/* A load client for the request benchmark: N client threads, each sending
 * one request after the other for a number of seconds, then the rate and
 * the median latency.
 *   load_client http <port> <clients> <seconds> <request file>
 *       a new connection per request; the file holds the whole HTTP request,
 *       the answer ends when the server closes.
 *   load_client lines <port> <clients> <seconds> <request file> <last line>
 *       one persistent connection per client; the answer ends with a line
 *       that begins with <last line> (for a line protocol's LIST).
 * Prints "<requests/s> <p50 ms> <p99 ms> <answers>". Loopback only. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define MAX_SAMPLES 2000000

static int port, persistent;
static double seconds;
static char request[65536], last_line[256];
static size_t request_length;
static double samples[MAX_SAMPLES];
static long sample_count, failures;
static pthread_mutex_t samples_lock = PTHREAD_MUTEX_INITIALIZER;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static int connect_loopback(void) {
    int fd = socket(AF_INET, SOCK_STREAM, 0), one = 1;
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0) return -1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, (struct sockaddr *)&address, sizeof address) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static int send_all(int fd) {
    size_t sent = 0;
    while (sent < request_length) {
        ssize_t n = send(fd, request + sent, request_length - sent, MSG_NOSIGNAL);
        if (n <= 0) return -1;
        sent += (size_t)n;
    }
    return 0;
}

/* Until the peer closes (http) or the last line arrived (lines). */
static int read_answer(int fd) {
    static __thread char buffer[262144];
    size_t used = 0;
    for (;;) {
        ssize_t n = recv(fd, buffer + used, sizeof buffer - 1 - used, 0);
        if (n < 0) return -1;
        if (n == 0) return persistent ? -1 : 0;
        used += (size_t)n;
        if (used >= sizeof buffer - 1) used = 0;
        buffer[used] = 0;
        if (persistent) {
            char *line = strstr(buffer, last_line);
            if (line && (line == buffer || line[-1] == '\n') && strchr(line, '\n')) return 0;
        }
    }
}

static void record(double latency) {
    pthread_mutex_lock(&samples_lock);
    if (sample_count < MAX_SAMPLES) samples[sample_count] = latency;
    sample_count++;
    pthread_mutex_unlock(&samples_lock);
}

static void *client(void *unused) {
    (void)unused;
    double end = now() + seconds;
    int fd = persistent ? connect_loopback() : -1;
    while (now() < end) {
        double began = now();
        if (!persistent) fd = connect_loopback();
        int ok = fd >= 0 && send_all(fd) == 0 && read_answer(fd) == 0;
        if (!persistent && fd >= 0) close(fd);
        if (ok) {
            record(now() - began);
        } else {
            __sync_fetch_and_add(&failures, 1);
            if (persistent) {
                if (fd >= 0) close(fd);
                fd = connect_loopback();
            }
            usleep(1000);
        }
    }
    if (persistent && fd >= 0) close(fd);
    return NULL;
}

static int compare(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char **argv) {
    if (argc < 6 || (strcmp(argv[1], "lines") == 0 && argc < 7)) {
        fprintf(stderr, "usage: load_client http|lines <port> <clients> <seconds> <request file> [last line]\n");
        return 2;
    }
    persistent = strcmp(argv[1], "lines") == 0;
    port = atoi(argv[2]);
    int clients = atoi(argv[3]);
    seconds = atof(argv[4]);
    FILE *file = fopen(argv[5], "rb");
    if (!file) return 2;
    request_length = fread(request, 1, sizeof request, file);
    fclose(file);
    if (persistent) snprintf(last_line, sizeof last_line, "%s", argv[6]);
    pthread_t threads[1024];
    if (clients < 1 || clients > 1024) return 2;
    double began = now();
    for (int i = 0; i < clients; i++) pthread_create(&threads[i], NULL, client, NULL);
    for (int i = 0; i < clients; i++) pthread_join(threads[i], NULL);
    double elapsed = now() - began;
    long kept = sample_count < MAX_SAMPLES ? sample_count : MAX_SAMPLES;
    qsort(samples, (size_t)kept, sizeof samples[0], compare);
    printf("%.0f %.2f %.2f %ld", sample_count / elapsed, kept ? samples[kept / 2] * 1000 : 0.0,
           kept ? samples[kept * 99 / 100] * 1000 : 0.0, sample_count);
    if (failures) printf(" (%ld failed)", failures);
    printf("\n");
    return 0;
}
