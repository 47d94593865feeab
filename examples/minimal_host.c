/* A minimal host of the TIFF filter module: describes one page of a file,
 * loads it into a bitmap of the host kernel and writes the bitmap as a
 * PGM (up to 8 bits per pixel: the samples, or the palette indices, as gray
 * levels) or a PPM (24 bits per pixel, red, green, blue).
 *
 *   minimal_host IN.tif OUT.pgm [PAGE]
 *
 * Built against the installed package, with CMake or with pkg-config:
 *   find_package(QxTif CONFIG REQUIRED)
 *   target_link_libraries(minimal_host PRIVATE QxTif::module)
 *   cc minimal_host.c $(pkg-config --cflags --libs qxtif) -o minimal_host */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qxtif/qxtif.h>

/* The row callback of loading: stores the rows the module delivers into
 * the bitmap. 1 lets the load go on; anything else ends it with that status. */
static int32_t FLT_STDCALL storeRows(void* context, HostBitmap* bitmap, const uint8_t* rows,
                                     uint32_t flags, int32_t firstRow, int32_t rowCount,
                                     uint32_t user) {
    (void)context, (void)flags, (void)user;
    const uint32_t bytes = (uint32_t)rowCount * (uint32_t)bitmap->bytesPerLine;
    return hostPutRows(bitmap, rows, firstRow, bytes) > 0 ? FLT_OK : FLT_ERR_NO_BITMAP;
}

static Status describe(const char* file, int32_t page, FileInfoRecord* info) {
    const int32_t handle = hostOpen(file, HOST_OPEN_READ, HOST_MODE_READ);
    if (handle < 0) return FLT_ERR_OPEN;
    InfoRequest request;
    memset(&request, 0, sizeof request);
    memset(info, 0, sizeof *info);
    request.fileName = file;
    request.fileHandle = (uint32_t)handle;
    request.info = info;
    request.options.pageNumber = page;
    const Status status = fltInfo(&request);
    hostClose(handle);
    return status;
}

/* Writes the bitmap's rows, read back through the kernel, as PGM or PPM. */
static int writeNetpbm(HostBitmap* bitmap, const char* out) {
    const int32_t depth = bitmap->bitsPerPixel, width = bitmap->width;
    if (depth != 24 && depth > 8) return 0;
    FILE* file = fopen(out, "wb");
    uint8_t* row = malloc((size_t)bitmap->bytesPerLine);
    uint8_t* line = malloc((size_t)width * 3);
    int written = file && row && line;
    if (written) fprintf(file, "%s\n%d %d\n255\n", depth == 24 ? "P6" : "P5", width, bitmap->height);
    for (int32_t y = 0; written && y < bitmap->height; ++y) {
        written = hostGetRows(bitmap, row, y, (uint32_t)bitmap->bytesPerLine) > 0;
        if (depth == 24) {
            memcpy(line, row, (size_t)width * 3);
        } else {
            const uint32_t top = (1u << depth) - 1;
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t bit = (uint32_t)x * (uint32_t)depth;
                const uint32_t sample = (row[bit / 8] >> (8 - depth - bit % 8)) & top;
                line[x] = (uint8_t)(sample * 255 / top);
            }
        }
        written = written && fwrite(line, depth == 24 ? 3 : 1, (size_t)width, file) == (size_t)width;
    }
    free(line);
    free(row);
    if (file && fclose(file) != 0) written = 0;
    return written;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: minimal_host IN.tif OUT.pgm [PAGE]\n");
        return 2;
    }
    const int32_t page = argc > 3 ? atoi(argv[3]) : 1;
    FileInfoRecord info;
    Status status = describe(argv[1], page, &info);
    if (status != FLT_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], statusName(status) ? statusName(status) : "failed");
        return 1;
    }
    printf("%s page %d of %u: %d x %d, %d bits per pixel, %s (%s)\n", argv[1], (int)page,
           info.totalPages, info.width, info.height, info.bitsPerPixel, info.compressionName,
           formatName(info.format) ? formatName(info.format) : "unknown format");

    HostBitmap bitmap;
    memset(&bitmap, 0, sizeof bitmap);
    if (!hostInitBitmap(&bitmap, info.width, info.height, info.bitsPerPixel) ||
        hostAllocBitmap(&bitmap, 1) != 1) {
        fprintf(stderr, "no bitmap of %d x %d\n", info.width, info.height);
        return 1;
    }
    if (info.bitsPerPixel <= 8) bitmap.colorCount = 256; /* the module makes a palette */
    LoadRequest load;
    memset(&load, 0, sizeof load);
    load.fileName = argv[1];
    load.bitmap = &bitmap;
    load.rowCallback = storeRows;
    load.options.pageNumber = page;
    status = fltLoad(&load);
    const int written = status == FLT_OK && writeNetpbm(&bitmap, argv[2]);
    hostFreeBitmap(&bitmap);
    if (status != FLT_OK) {
        fprintf(stderr, "%s: load: %s\n", argv[1], statusName(status) ? statusName(status) : "failed");
        return 1;
    }
    if (!written) {
        fprintf(stderr, "%s: not written (%d bits per pixel)\n", argv[2], info.bitsPerPixel);
        return 1;
    }
    printf("wrote %s\n", argv[2]);
    return 0;
}
