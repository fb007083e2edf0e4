/* Benchmark anchor: the work of bench/mime_bench.cpp done by GMime 3 on the same data
 * (bench/make_mime_bench_data.py). Prints one "name MB/s" line per measure, best of the runs.
 * The decoders' output is checked against the bytes the data were made from.
 * Usage: gmime_anchor DATA_DIR [RUNS [stages]]  ("stages": base64 and quoted-printable only) */
#include <gmime/gmime.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Reads the whole file into a malloc'd buffer with one spare byte and stores its size, found by
   seeking to the end, in *len. The program exits if the file cannot be opened or the read comes up
   short. The caller frees the buffer. */
static char *load(const char *dir, const char *name, size_t *len)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE *f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "cannot read %s\n", path);
        exit(1);
    }
    fseek(f, 0, SEEK_END);
    *len = (size_t)ftell(f);
    fseek(f, 0, SEEK_SET);
    char *buf = malloc(*len + 1);
    if (fread(buf, 1, *len, f) != *len)
        exit(1);
    fclose(f);
    return buf;
}

static double now(void)
{
    struct timespec ts;
    /* CPU time: the build machine is shared; VOSTREL_BENCH_WALL=1 asks for wall-clock time */
    static int wall = -1;
    /* The -1 sentinel makes the environment be read on the first call only; every later call
       reuses the cached choice of clock. */
    if (wall < 0)
        wall = getenv("VOSTREL_BENCH_WALL") && strcmp(getenv("VOSTREL_BENCH_WALL"), "1") == 0;
    clock_gettime(wall ? CLOCK_MONOTONIC : CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Totals shared by every run, since nothing resets them between runs: chars counts text and header
   characters only so the work is not optimised away, and files is divided by the run count when
   printed. */
struct walk {
    const char *dest;
    long chars;
    long files;
};

static void visit(GMimeObject *parent, GMimeObject *part, gpointer data)
{
    struct walk *w = data;
    (void)parent;
    /* Inline text parts are only decoded and measured; every other leaf part has its decoded
       content written to a file in dest. */
    if (GMIME_IS_TEXT_PART(part) && !g_mime_part_is_attachment(GMIME_PART(part))) {
        char *t = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
        if (t) {
            w->chars += (long)strlen(t);
            g_free(t);
        }
    } else if (GMIME_IS_PART(part)) {
        const char *name = g_mime_part_get_filename(GMIME_PART(part));
        char path[4096];
        /* A missing name, or one holding '/', falls back to "xxx.xxx". Such parts all overwrite
           the same file, but each one still counts in files. */
        snprintf(path, sizeof path, "%s/%s", w->dest, name && !strchr(name, '/') ? name : "xxx.xxx");
        GMimeStream *fs = g_mime_stream_fs_open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644, NULL);
        if (fs) {
            GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(part));
            if (content)
                g_mime_data_wrapper_write_to_stream(content, fs);
            g_object_unref(fs);
            w->files++;
        }
    }
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: gmime_anchor DATA_DIR [RUNS]\n");
        return 2;
    }
    const char *dir = argv[1];
    const int runs = argc > 2 ? atoi(argv[2]) : 3;
    g_mime_init();

    const int stagesOnly = argc > 3 && strcmp(argv[3], "stages") == 0;
    size_t len, wantLen;
    char *b64 = load(dir, "b64.txt", &len);
    char *want = load(dir, "b64.bin", &wantLen);
    /* Decoded base64 or quoted-printable is never longer than its input, so len bytes plus a
       margin always holds the output. */
    unsigned char *out = malloc(len + 16);
    double best = 1e9, worst = 0;
    for (int r = 0; r < runs; r++) {
        /* state and save carry a partial group between decode_step calls; they are zeroed each run
           so every run decodes from a clean start. */
        int state = 0;
        guint32 save = 0;
        double t = now();
        size_t n = g_mime_encoding_base64_decode_step((unsigned char *)b64, len, out, &state, &save);
        t = now() - t;
        /* The check comes after the clock stops, so comparing the output costs nothing in the
           timing. */
        if (n != wantLen || memcmp(out, want, n) != 0) {
            fprintf(stderr, "base64: wrong output\n");
            return 1;
        }
        if (t < best)
            best = t;
        if (t > worst)
            worst = t;
    }
    /* MB means 1e6 bytes of encoded input. With len = 10,000,000 and best = 0.02 s, the first
       figure is 500.0 MB/s. The range runs from the slowest run to the fastest. */
    printf("base64 %.1f MB/s range %.1f-%.1f\n", len / best / 1e6, len / worst / 1e6, len / best / 1e6);
    free(b64);
    free(want);
    free(out);

    char *qp = load(dir, "qp.txt", &len);
    want = load(dir, "qp.bin", &wantLen);
    out = malloc(len + 16);
    best = 1e9;
    worst = 0;
    for (int r = 0; r < runs; r++) {
        int state = 0;
        guint32 save = 0;
        double t = now();
        size_t n = g_mime_encoding_quoted_decode_step((unsigned char *)qp, len, out, &state, &save);
        t = now() - t;
        if (n != wantLen || memcmp(out, want, n) != 0) {
            fprintf(stderr, "quoted-printable: wrong output\n");
            return 1;
        }
        if (t < best)
            best = t;
        if (t > worst)
            worst = t;
    }
    printf("quoted-printable %.1f MB/s range %.1f-%.1f\n", len / best / 1e6, len / worst / 1e6, len / best / 1e6);
    free(qp);
    free(want);
    free(out);
    if (stagesOnly)
        return 0;

    char *corpus = load(dir, "corpus.rec", &len);
    char dest[4096];
    const char *tmp = getenv("TMPDIR");
    snprintf(dest, sizeof dest, "%s/gmime_anchor_XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(dest))
        return 1;
    best = 1e9;
    worst = 0;
    long articles = 0;
    struct walk w = {dest, 0, 0};
    for (int r = 0; r < runs; r++) {
        double t = now();
        articles = 0;
        /* Each record in corpus.rec is a decimal byte count ending in a newline, followed by
           exactly that many bytes of article. */
        for (size_t i = 0; i < len;) {
            char *nl = memchr(corpus + i, '\n', len - i);
            size_t n = (size_t)strtoul(corpus + i, NULL, 10);
            char *a = nl + 1;
            GMimeStream *s = g_mime_stream_mem_new_with_buffer(a, n);
            GMimeParser *p = g_mime_parser_new_with_stream(s);
            /* A NULL message means the article could not be parsed; it is still counted in
               articles and skipped. */
            GMimeMessage *m = g_mime_parser_construct_message(p, NULL);
            if (m) {
                GMimeHeaderList *hl = g_mime_object_get_header_list(GMIME_OBJECT(m));
                int count = g_mime_header_list_get_count(hl);
                for (int h = 0; h < count; h++) {
                    const char *v = g_mime_header_get_value(g_mime_header_list_get_header_at(hl, h));
                    if (v)
                        w.chars += (long)strlen(v);
                }
                g_mime_message_foreach(m, visit, &w);
                g_object_unref(m);
            }
            g_object_unref(p);
            g_object_unref(s);
            articles++;
            /* The next record starts right after this article's bytes. For "120\n" at i = 0, a is
               corpus + 4 and i becomes 124. */
            i = (size_t)(a - corpus) + n;
        }
        t = now() - t;
        if (t < best)
            best = t;
        if (t > worst)
            worst = t;
    }
    printf("pipeline %.1f MB/s range %.1f-%.1f (%.0f articles/s, %ld files per run)\n", len / best / 1e6,
           len / worst / 1e6, len / best / 1e6, articles / best, w.files / runs);
    char cmd[4200];
    /* The quotes keep the mkdtemp path one shell word; its template adds no quote of its own. */
    snprintf(cmd, sizeof cmd, "rm -rf '%s'", dest);
    if (system(cmd) != 0)
        return 1;
    free(corpus);
    return 0;
}
