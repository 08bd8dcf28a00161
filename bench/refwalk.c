/*
 * refwalk: the floor for a scan.  Walks a folder with N threads (default 2) using only what
 * any scanner has to do per entry -- getdents64 on a folder descriptor, then
 * fstatat(dirfd, name, AT_SYMLINK_NOFOLLOW) -- and keeps nothing but sums.
 *
 *   refwalk [-t THREADS] PATH
 *
 * prints
 *   entries <n>   entries below PATH (PATH itself not counted; every name counts, so a
 *                 file with two hard links counts twice)
 *   folders <n>   of which folders
 *   bytes <n>     total apparent size (st_size) of the non-folder entries
 *   errors <n>    entries or folders that could not be read (the exit status stays 0)
 *
 * Symbolic links are never followed and file-system boundaries are not checked.
 *
 * Each thread walks depth first with the folder descriptors of its current path open, reading
 * a folder's whole listing before stat'ing it.  Work moves between threads only when one is
 * idle: the busy thread then hands over a subfolder (its descriptor) or, in a folder with no
 * subfolder left, the second half of the entries it has yet to stat (a duplicated descriptor
 * and a copy of those listing records), through a locked stack.  So the stack stays short,
 * a crowded folder does not leave the other thread waiting, and the open descriptors stay
 * bounded by the depth plus a few per thread.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define LISTING_CHUNK (64 * 1024) /* bytes asked of getdents64 at a time */
#define SPLIT_BYTES (16 * 1024)   /* only a longer rest of a listing is split for another thread */

struct linux_dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

struct sums {
    uint64_t entries, folders, bytes, errors;
};

/* A job: walk the folder open on fd (records == NULL), or stat the listing records
 * [records, records + len) relative to fd, a part of a listing split off by another thread. */
struct job {
    int fd;
    char* records;
    size_t len;
};

/* Per thread and depth: the folder's listing and the offsets of its subfolders in it. */
struct level {
    char* buf;
    size_t cap;
    size_t* subdirs;
    size_t n_subdirs, cap_subdirs;
};

struct worker {
    struct sums sums;
    struct level** levels;
    size_t n_levels;
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t work_ready = PTHREAD_COND_INITIALIZER;
static struct job* stack;
static size_t stack_len, stack_cap;
static int n_threads = 2;
static int n_waiting; /* under lock */
static int finished;  /* under lock */
/* Idle threads not yet covered by a job on the stack; read without the lock. */
static atomic_int hungry;

static void* xrealloc(void* p, size_t n) {
    p = realloc(p, n);
    if (!p) {
        perror("refwalk: realloc");
        exit(1);
    }
    return p;
}

static void update_hungry(void) {
    long h = (long)n_waiting - (long)stack_len;
    atomic_store_explicit(&hungry, h > 0 ? (int)h : 0, memory_order_relaxed);
}

static int is_hungry(void) {
    return atomic_load_explicit(&hungry, memory_order_relaxed) > 0;
}

static void push(struct job job) {
    pthread_mutex_lock(&lock);
    if (stack_len == stack_cap) {
        stack_cap = stack_cap ? stack_cap * 2 : 64;
        stack = xrealloc(stack, stack_cap * sizeof *stack);
    }
    stack[stack_len++] = job;
    update_hungry();
    pthread_cond_signal(&work_ready);
    pthread_mutex_unlock(&lock);
}

/* Returns the next job, or one with fd -1 once every thread is idle and the stack is empty. */
static struct job pop(void) {
    pthread_mutex_lock(&lock);
    while (stack_len == 0 && !finished) {
        if (n_waiting + 1 == n_threads) {
            finished = 1;
            pthread_cond_broadcast(&work_ready);
            break;
        }
        n_waiting++;
        update_hungry();
        pthread_cond_wait(&work_ready, &lock);
        n_waiting--;
        update_hungry();
    }
    struct job job = {-1, NULL, 0};
    if (stack_len)
        job = stack[--stack_len];
    pthread_mutex_unlock(&lock);
    return job;
}

static struct level* level_at(struct worker* w, size_t depth) {
    if (depth >= w->n_levels) {
        size_t n = depth + 16;
        w->levels = xrealloc(w->levels, n * sizeof *w->levels);
        memset(w->levels + w->n_levels, 0, (n - w->n_levels) * sizeof *w->levels);
        w->n_levels = n;
    }
    if (!w->levels[depth] && !(w->levels[depth] = calloc(1, sizeof(struct level)))) {
        perror("refwalk: calloc");
        exit(1);
    }
    return w->levels[depth];
}

static const struct linux_dirent64* record(const char* records, size_t off) {
    return (const void*)(records + off); /* the kernel keeps records 8-byte aligned */
}

static int is_dot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

/* Reads the whole listing of fd into lv->buf; returns its length in bytes, or -1. */
static long read_listing(int fd, struct level* lv) {
    size_t len = 0;
    for (;;) {
        if (lv->cap - len < LISTING_CHUNK) {
            lv->cap = lv->cap ? lv->cap * 2 : 2 * LISTING_CHUNK;
            lv->buf = xrealloc(lv->buf, lv->cap);
        }
        long n = syscall(SYS_getdents64, fd, lv->buf + len, lv->cap - len);
        if (n < 0)
            return -1;
        if (n == 0)
            return (long)len;
        len += (size_t)n;
    }
}

static void walk(struct worker* w, int fd, size_t depth);

/* Counts the entry `name` of the folder fd; returns a descriptor if it is a folder, else -1. */
static int visit(struct worker* w, int fd, const char* name) {
    struct stat st;
    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        w->sums.errors++;
        return -1;
    }
    w->sums.entries++;
    if (!S_ISDIR(st.st_mode)) {
        w->sums.bytes += (uint64_t)st.st_size;
        return -1;
    }
    w->sums.folders++;
    int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0)
        w->sums.errors++;
    return sub;
}

/* Descends into the folder open on sub, or hands it to an idle thread. */
static void descend(struct worker* w, int sub, size_t depth) {
    if (is_hungry())
        push((struct job){sub, NULL, 0});
    else
        walk(w, sub, depth);
}

/* Hands records [from, end) of the folder fd to an idle thread, keeping its own descriptor. */
static void split_off(int fd, const char* records, size_t from, size_t end) {
    struct job job = {fcntl(fd, F_DUPFD_CLOEXEC, 0), malloc(end - from), end - from};
    if (job.fd < 0 || !job.records) {
        perror("refwalk: split");
        exit(1);
    }
    memcpy(job.records, records + from, end - from);
    push(job);
}

/*
 * Counts the entries in records [0, len) of the folder open on fd and walks its subfolders.
 * For a whole listing, the subfolders (d_type DT_DIR) are noted first, so that while the other
 * entries are stat'ed one of them, or else the second half of what is left, can go to a thread
 * that ran out of work.  A split-off part skips DT_DIR entries: they stay with the listing's
 * owner.
 */
static void process(struct worker* w, int fd, const char* records, size_t len, size_t depth,
                    int whole) {
    struct level* lv = level_at(w, depth);
    lv->n_subdirs = 0;
    if (whole) {
        for (size_t off = 0; off < len; off += record(records, off)->d_reclen) {
            const struct linux_dirent64* d = record(records, off);
            if (d->d_type != DT_DIR || is_dot(d->d_name))
                continue;
            if (lv->n_subdirs == lv->cap_subdirs) {
                lv->cap_subdirs = lv->cap_subdirs ? lv->cap_subdirs * 2 : 64;
                lv->subdirs = xrealloc(lv->subdirs, lv->cap_subdirs * sizeof *lv->subdirs);
            }
            lv->subdirs[lv->n_subdirs++] = off;
        }
    }

    size_t end = len;
    for (size_t off = 0; off < end;) {
        const struct linux_dirent64* d = record(records, off);
        off += d->d_reclen;
        if (d->d_type == DT_DIR || is_dot(d->d_name))
            continue;
        if (is_hungry()) {
            if (lv->n_subdirs) {
                const char* name = record(records, lv->subdirs[--lv->n_subdirs])->d_name;
                int sub = visit(w, fd, name);
                if (sub >= 0)
                    push((struct job){sub, NULL, 0});
            } else if (end - off > SPLIT_BYTES) {
                size_t mid = off;
                while (mid - off < (end - off) / 2)
                    mid += record(records, mid)->d_reclen;
                split_off(fd, records, mid, end);
                end = mid;
            }
        }
        int sub = visit(w, fd, d->d_name); /* a folder here had d_type DT_UNKNOWN */
        if (sub >= 0)
            descend(w, sub, depth + 1);
    }

    while (lv->n_subdirs) {
        int sub = visit(w, fd, record(records, lv->subdirs[--lv->n_subdirs])->d_name);
        if (sub >= 0)
            descend(w, sub, depth + 1);
    }
}

/* Reads the folder open on fd and everything below it (or hands parts over); closes fd. */
static void walk(struct worker* w, int fd, size_t depth) {
    struct level* lv = level_at(w, depth);
    long len = read_listing(fd, lv);
    if (len < 0)
        w->sums.errors++;
    else
        process(w, fd, lv->buf, (size_t)len, depth, 1);
    close(fd);
}

static void* run(void* arg) {
    struct worker* w = arg;
    for (struct job job = pop(); job.fd >= 0; job = pop()) {
        if (job.records) {
            process(w, job.fd, job.records, job.len, 0, 0);
            free(job.records);
            close(job.fd);
        } else {
            walk(w, job.fd, 0);
        }
    }
    return NULL;
}

int main(int argc, char** argv) {
    int opt;
    while ((opt = getopt(argc, argv, "t:")) != -1) {
        if (opt == 't' && atoi(optarg) > 0) {
            n_threads = atoi(optarg);
        } else {
            fprintf(stderr, "usage: refwalk [-t THREADS] PATH\n");
            return 2;
        }
    }
    if (optind + 1 != argc) {
        fprintf(stderr, "usage: refwalk [-t THREADS] PATH\n");
        return 2;
    }
    int root = open(argv[optind], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        fprintf(stderr, "refwalk: %s: %s\n", argv[optind], strerror(errno));
        return 1;
    }
    push((struct job){root, NULL, 0});

    struct worker* workers = calloc((size_t)n_threads, sizeof *workers);
    pthread_t* threads = calloc((size_t)n_threads, sizeof *threads);
    if (!workers || !threads) {
        perror("refwalk: calloc");
        return 1;
    }
    for (int i = 1; i < n_threads; i++) {
        if (pthread_create(&threads[i], NULL, run, &workers[i]) != 0) {
            fprintf(stderr, "refwalk: cannot start thread %d\n", i);
            return 1;
        }
    }
    run(&workers[0]);
    struct sums total = {0, 0, 0, 0};
    for (int i = 0; i < n_threads; i++) {
        if (i > 0)
            pthread_join(threads[i], NULL);
        total.entries += workers[i].sums.entries;
        total.folders += workers[i].sums.folders;
        total.bytes += workers[i].sums.bytes;
        total.errors += workers[i].sums.errors;
        for (size_t d = 0; d < workers[i].n_levels; d++) {
            if (!workers[i].levels[d])
                continue;
            free(workers[i].levels[d]->buf);
            free(workers[i].levels[d]->subdirs);
            free(workers[i].levels[d]);
        }
        free(workers[i].levels);
    }
    free(workers);
    free(threads);
    free(stack);
    printf("entries %llu\nfolders %llu\nbytes %llu\nerrors %llu\n",
           (unsigned long long)total.entries, (unsigned long long)total.folders,
           (unsigned long long)total.bytes, (unsigned long long)total.errors);
    return 0;
}
