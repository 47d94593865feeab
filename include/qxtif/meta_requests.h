// The request records of the metadata and page-editing entry points, laid
// out as the host lays them out (offsets and full sizes asserted on 32-bit
// targets). The tag requests are byte-packed with pointers at odd offsets,
// so they are declared packed: reach their fields by value, never through
// a pointer to a member.
#pragma once

#include "qxtif/platform.h"
#include "qxtif/records.h"
#include "qxtif/save_requests.h"

// fltComment: the value of one comment of one page.
typedef struct CommentRequest CommentRequest;
struct CommentRequest {
    const char* fileName;
    uint32_t commentId;   // CMT_* id
    uint8_t* buffer;      // null asks for the size only
    uint32_t bufferSize;  // capacity of buffer in bytes
    FileOptions options;  // pageNumber: the page, from 1
};
HOST_OFFSET(CommentRequest, commentId, 4);
HOST_OFFSET(CommentRequest, buffer, 8);
HOST_OFFSET(CommentRequest, bufferSize, 12);
HOST_OFFSET(CommentRequest, options, 16);
HOST_OFFSET(CommentRequest, options.pageNumber, 36);
HOST_SIZE(CommentRequest, 48);

// fltSetComment: the text comments (ids 0..9) of a store written into a
// page's IFD.
typedef struct CommentWriteRequest CommentWriteRequest;
struct CommentWriteRequest {
    const char* fileName;
    uint32_t reserved4;
    const CommentStore* commentStore;
    FileOptions options;  // pageNumber: the page, from 1
};
HOST_OFFSET(CommentWriteRequest, commentStore, 8);
HOST_OFFSET(CommentWriteRequest, options, 12);
HOST_OFFSET(CommentWriteRequest, options.pageNumber, 32);
HOST_SIZE(CommentWriteRequest, 44);

// fltDeletePage: one page unlinked from the chain. The page number that
// names the last page does not fit a C enumeration constant, so C gets it
// as a macro.
#ifdef __cplusplus
constexpr uint32_t kLastPage = 0xFFFFFFFFu;
#else
#define kLastPage 0xFFFFFFFFu
#endif

typedef struct PageRequest PageRequest;
struct PageRequest {
    const char* fileName;
    uint32_t pageNumber;  // from 1; kLastPage for the last page
    uint32_t reserved8;
    FileOptions options;  // optionFlags: OPT_NO_PAGE_NUMBERS leaves PageNumber alone
};
HOST_OFFSET(PageRequest, pageNumber, 4);
HOST_OFFSET(PageRequest, options, 12);
HOST_OFFSET(PageRequest, options.optionFlags, 24);
HOST_SIZE(PageRequest, 44);

#pragma pack(push, 1)

// fltGetTag: one raw tag of a page's own IFD.
typedef struct TagRequest TagRequest;
struct TagRequest {
    const char* fileName;
    uint16_t tagNumber;
    uint16_t* typeOut;    // receives the TIFF type; may be null
    uint32_t* countOut;   // receives the count; may be null
    void* buffer;         // receives the values in host order; may be null
    FileOptions options;  // pageNumber: the page, from 1
};
HOST_OFFSET(TagRequest, tagNumber, 4);
HOST_OFFSET(TagRequest, typeOut, 6);
HOST_OFFSET(TagRequest, countOut, 10);
HOST_OFFSET(TagRequest, buffer, 14);
HOST_OFFSET(TagRequest, options, 18);
HOST_OFFSET(TagRequest, options.pageNumber, 38);
HOST_SIZE(TagRequest, 50);

// fltSetTag: the caller's tags added to or replaced in a page's IFD.
typedef struct TagWriteRequest TagWriteRequest;
struct TagWriteRequest {
    const char* fileName;
    FileOptions options;  // pageNumber: the page, from 1
    uint8_t reserved36[2471];
    TagNode* tagList;     // null for none
};
HOST_OFFSET(TagWriteRequest, options, 4);
HOST_OFFSET(TagWriteRequest, options.pageNumber, 24);
HOST_OFFSET(TagWriteRequest, tagList, 2507);
HOST_SIZE(TagWriteRequest, 2511);

#pragma pack(pop)

// The option block of a stamp request: a FileOptions block that ends before
// its extendedOptions word, which the request's infoFunction overlays. The
// module touches only pageNumber; the host functions that receive its
// address read no further than its last field.
typedef struct StampOptions StampOptions;
struct StampOptions {
    uint32_t reserved0;
    int32_t defaultXResolution;
    int32_t defaultYResolution;
    uint32_t optionFlags;
    uint32_t reserved16;
    int32_t pageNumber;  // set to 2 while the stamp is fetched
    uint32_t reserved24;
};
HOST_OFFSET(StampOptions, pageNumber, 20);
HOST_SIZE(StampOptions, 28);

// The host's own describing and loading of a file, as a stamp request
// carries them (__stdcall on 32-bit Windows): (file, record, 0, options)
// and (file, bitmap, 0, 1, options). Each answers a status.
typedef int32_t(FLT_STDCALL* StampInfoFunction)(const char* fileName, FileInfoRecord* info,
                                                int32_t zero, StampOptions* options);
typedef int32_t(FLT_STDCALL* StampLoadFunction)(const char* fileName, HostBitmap* bitmap,
                                                int32_t zero, int32_t one,
                                                StampOptions* options);

// fltGetStamp: a file's second page loaded through the host's own functions.
typedef struct StampRequest StampRequest;
struct StampRequest {
    const char* fileName;
    HostBitmap* bitmap;  // receives the stamp through loadFunction
    StampOptions options;
    StampInfoFunction infoFunction;
    uint32_t reserved40;
    StampLoadFunction loadFunction;
};
HOST_OFFSET(StampRequest, bitmap, 4);
HOST_OFFSET(StampRequest, options, 8);
HOST_OFFSET(StampRequest, options.pageNumber, 28);
HOST_OFFSET(StampRequest, infoFunction, 36);
HOST_OFFSET(StampRequest, loadFunction, 44);
HOST_SIZE(StampRequest, 48);
