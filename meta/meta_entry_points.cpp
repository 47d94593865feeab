// The exported metadata entry points: each takes the host's request record
// and hands it to the operation behind it.
#include "qxtif/entry_points.h"

#include "meta/comment_reader.h"
#include "meta/comment_writer.h"
#include "meta/page_deletion.h"
#include "meta/stamp.h"
#include "meta/tag_reader.h"
#include "meta/tag_writer.h"

// The null test has to happen here, because readComment takes a reference and cannot make it. Its
// result passes through unchanged, so a size in bytes reaches the host as the return value.
FLT_EXPORT Status FLT_STDCALL fltComment(CommentRequest* request) {
    return request ? readComment(*request) : FLT_ERR_PARAMETER;
}

FLT_EXPORT Status FLT_STDCALL fltGetStamp(StampRequest* request) {
    return request ? getStamp(*request) : FLT_ERR_PARAMETER;
}

FLT_EXPORT Status FLT_STDCALL fltGetTag(TagRequest* request) {
    return request ? readTag(*request) : FLT_ERR_PARAMETER;
}

FLT_EXPORT Status FLT_STDCALL fltDeletePage(PageRequest* request) {
    return request ? deletePage(*request) : FLT_ERR_PARAMETER;
}

FLT_EXPORT Status FLT_STDCALL fltSetTag(TagWriteRequest* request) {
    return request ? writeTags(*request) : FLT_ERR_PARAMETER;
}

// Only a null record is caught here; a record without a store reaches writeComments, which answers
// with the same status.
FLT_EXPORT Status FLT_STDCALL fltSetComment(CommentWriteRequest* request) {
    return request ? writeComments(*request) : FLT_ERR_PARAMETER;
}
