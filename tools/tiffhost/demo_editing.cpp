/*
 * Takes one file, edited.tif, through three chained steps: a save of three pages, edits in place,
 * and the deletion of a page. The steps share nothing but the path and the resolved entry points,
 * so each relies on the page numbers the step before left on disk. Each step prints what the
 * module reads back from the file, not the values it has just passed in. A failure is reported
 * where it happens and ends the chain.
 */
#include "demo_editing.h"

#include <filesystem>
#include <iostream>
#include <vector>

#include "command_support.h"
#include "demo_saving.h"
#include "edit_support.h"
#include "meta/comment_catalogue.h"
#include "metadata_calls.h"
#include "metadata_values.h"
#include "qxtif/format_codes.h"
#include "qxtif/meta_requests.h"
#include "qxtif/status.h"

namespace {

// One pointer type serves all six calls although they take different request structs, so the
// compiler does not notice a mix-up; each call must be given the request that belongs to its
// entry.
struct EditingEntries {
    FilterEntryPoint save, comment, getTag, setComment, setTag, deletePage;
};

// Walks a table that pairs each entry with the field to fill and stops at the first one not found.
// The fields after that one are then still unset, so `e` may be used only when the result is true.
bool findEntries(const CommandContext& context, const FilterModule& module, EditingEntries& e) {
    const std::pair<FilterEntry, FilterEntryPoint*> wanted[] = {
        {FilterEntry::Save, &e.save},         {FilterEntry::Comment, &e.comment},
        {FilterEntry::GetTag, &e.getTag},     {FilterEntry::SetComment, &e.setComment},
        {FilterEntry::SetTag, &e.setTag},     {FilterEntry::DeletePage, &e.deletePage},
    };
    for (const auto& [entry, point] : wanted)
        if (!(*point = findEntryPoint(context, module, entry))) return false;
    return true;
}

// Prints the comments the page has of `ids` and the given tags as
// `comments` and `tag` print them, indented; false (reported) when a read
// fails.
bool printPage(const CommandContext& context, const EditingEntries& e, const std::string& file,
               int32_t page, const std::vector<uint32_t>& ids, std::initializer_list<uint16_t> tags) {
    std::vector<uint8_t> value;
    for (uint32_t id : ids) {
        // The status has three cases: 0 passes over the id without a line, a negative one ends the
        // listing, and a positive one means `value` can be printed.
        const int32_t status = readCommentThrough(e.comment, file, id, page, value);
        if (status == 0) continue;
        if (status < 0) {
            reportFileStatus(context, file, file + ": page " + std::to_string(page), status);
            return false;
        }
        std::cout << "  page " << page << ": " << commentName(id) << ": " << formatComment(id, value) << "\n";
    }
    for (uint16_t number : tags) {
        // A new RawTag for each number keeps the type and values of one tag from showing up under
        // the next.
        RawTag tag;
        const int32_t status = readTagThrough(e.getTag, file, number, page, tag);
        if (status < 0) {
            reportFileStatus(context, file, file + ": page " + std::to_string(page), status);
            return false;
        }
        // Here FLT_OK is the case that prints. A status that is neither negative nor FLT_OK prints
        // nothing and is no failure, so a caller may ask for tags the page lacks.
        if (status == FLT_OK)
            std::cout << "  page " << page << ": " << formatTag(number, tag.type, tag.count, tag.values)
                      << "\n";
    }
    return true;
}

// Three pages: an Exif page with texts, Exif and GPS values and tag 700,
// its stamp, and an LZW page.
bool writeEditedFile(const CommandContext& context, const EditingEntries& e, const std::string& file) {
    SaveMetadata metadata;
    // The words have the syntax of the save command and are all parsed before anything is written.
    // The GPS values are degrees, minutes and seconds as fractions: 48/1,51/1,2400/100 is 48
    // degrees, 51 minutes, 24 seconds.
    if (!readMetadataWords(context, metadata, &SaveMetadata::addComment,
                           {"artist=Demo Artist", "description=the demo's file for editing"}) ||
        !readMetadataWords(context, metadata, &SaveMetadata::addExif,
                           {"exif_exposure_time=1/250", "exif_fnumber=28/10", "exif_iso_speed_ratings=200"}) ||
        !readMetadataWords(context, metadata, &SaveMetadata::addGps,
                           {"gps_latitude_ref=N", "gps_latitude=48/1,51/1,2400/100", "gps_longitude_ref=E",
                            "gps_longitude=2/1,21/1,300/100"}) ||
        !readMetadataWords(context, metadata, &SaveMetadata::addTag, {"700:BYTE=60,120,180"}))
        return false;
    HostImage image;
    if (!makeDemoImage(image)) {
        reportStatus(context, "no host bitmap for the demo picture", FLT_ERR_NOMEM);
        return false;
    }
    // Holds only pointers obtained from `metadata`, which therefore has to stay in scope until the
    // save has returned.
    const DemoPageMetadata pageMetadata{metadata.comments(), metadata.tags()};
    // The one bitmap serves as picture and as stamp. This single save fills pages 1 and 2, which
    // is why the next one asks for page 3.
    int32_t status = saveDemoPage(e.save, image.get(), image.get(), file, FMT_TIF_EXIF, 1, pageMetadata);
    // Runs only after a good first save, and passes no metadata: the texts and tags of page 3 are
    // left for editInPlace to add.
    if (status == FLT_OK) status = saveDemoPage(e.save, image.get(), nullptr, file, FMT_TIF_LZW, 3);
    if (status != FLT_OK) {
        reportStatus(context, "cannot save '" + file + "'", status);
        return false;
    }
    std::cout << "Wrote " << file
              << " (3 pages: exif with texts, Exif and GPS values and tag 700; its stamp; lzw)\n";
    return printPage(context, e, file, 1, listedCommentIds(), {700});
}

// Comments and tags of page 3 written in place, and the Artist of page 1.
bool editInPlace(const CommandContext& context, const EditingEntries& e, const std::string& file) {
    // One set of values for each page to edit, because a request names a single page and carries a
    // single store.
    SaveMetadata third, first;
    if (!readMetadataWords(context, third, &SaveMetadata::addComment,
                           {"artist=Another Artist", "software=tiffhost demo"}) ||
        !readMetadataWords(context, third, &SaveMetadata::addTag,
                           {"33432:ASCII=(c) the demo", "700:BYTE=1,2,3,4,5,6"}) ||
        !readMetadataWords(context, first, &SaveMetadata::addComment,
                           {"artist=Demo Artist, edited in place"}))
        return false;
    // The braces zero the fields not set below. The file name and the store are borrowed from
    // `file` and `third`, which both outlive the calls.
    CommentWriteRequest comments{};
    comments.fileName = file.c_str();
    comments.commentStore = third.comments();
    comments.options.pageNumber = 3;
    TagWriteRequest tags{};
    tags.fileName = file.c_str();
    tags.options.pageNumber = 3;
    tags.tagList = third.tags();
    CommentWriteRequest artist{};
    artist.fileName = file.c_str();
    artist.commentStore = first.comments();
    artist.options.pageNumber = 1;
    // The braced list is built before the loop body first runs, so all three edits are made, in
    // the order written, and the loop then reports the first that failed. std::pair's deduction
    // turns the string literals into plain pointers, which gives the three pairs the one type the
    // list needs.
    for (const auto& [status, what] :
         {std::pair{e.setComment(&comments), "the comments of page 3"},
          std::pair{e.setTag(&tags), "the tags of page 3"},
          std::pair{e.setComment(&artist), "the artist of page 1"}}) {
        if (status != FLT_OK) {
            reportFileStatus(context, file, file + ": " + what, status);
            return false;
        }
    }
    std::cout << "Set the artist and software and tags 700 and 33432 of page 3, and the artist of "
                 "page 1, of "
              << file << " in place\n";
    // Page 3 is listed in full. For page 1 the new artist is shown beside an exposure time and a
    // latitude that came from the save, to show what an edit of one comment leaves in place.
    return printPage(context, e, file, 3, listedCommentIds(), {700, 33432}) &&
           printPage(context, e, file, 1, {CMT_ARTIST, CMT_EXIF_EXPOSURE_TIME, CMT_GPS_LATITUDE}, {});
}

bool deleteStamp(const CommandContext& context, const EditingEntries& e, const std::string& file) {
    PageRequest request{};
    request.fileName = file.c_str();
    // The stamp is page 2 only because the Exif save put it directly behind its picture; another
    // order of saves in writeEditedFile would need another number here.
    request.pageNumber = 2;
    const int32_t status = e.deletePage(&request);
    if (status != FLT_OK) {
        reportFileStatus(context, file, file + ": page 2", status);
        return false;
    }
    std::cout << "Deleted page 2 (the stamp) of " << file << "; the pages that remain:\n";
    const std::vector<uint32_t> shown = {CMT_ARTIST, CMT_EXIF_EXPOSURE_TIME};
    // Page 2 is now the LZW page that was page 3 before, so its artist should be the one set in
    // place. Tag 297 is TIFF's PageNumber and shows how the pages are numbered after the deletion.
    return printPage(context, e, file, 1, shown, {297}) && printPage(context, e, file, 2, shown, {297});
}

}  // namespace

// All entry points are looked up before the old file is removed, so a module that lacks one leaves
// an earlier edited.tif as it was.
int editDemoFile(const CommandContext& context, const FilterModule& module, const std::string& folder) {
    EditingEntries entries;
    if (!findEntries(context, module, entries)) return EXIT_FAILED;
    const std::string file = (std::filesystem::path(folder) / "edited.tif").string();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);  // the save would add to a file left from a run before
    const bool done = writeEditedFile(context, entries, file) && editInPlace(context, entries, file) &&
                      deleteStamp(context, entries, file);
    return done ? EXIT_DONE : EXIT_FAILED;
}
