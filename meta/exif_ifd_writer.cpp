/*
 * Builds the Exif directory by walking a fixed order table once and adding an item for each id
 * that yields a value. Ids from the store go through qualifyingComment, while the fixed ones take
 * their data from constants here. The finished list goes to writeDirectory, which keeps the order
 * it is given.
 */
#include "meta/exif_ifd_writer.h"

#include "meta/comment_catalogue.h"
#include "meta/exif_directory.h"
#include "tiff/tiff_codes.h"

namespace {

// The fixed values every Exif directory carries, in place of what the
// store may hold for them.
constexpr uint8_t kExifVersion[4] = {'0', '2', '0', '0'};
constexpr uint8_t kFlashpixVersion[4] = {'0', '1', '0', '0'};
// Items hold the address of this value, so it needs static storage; a temporary would be gone
// before writeDirectory reads it.
constexpr uint16_t kSrgb = 1;
constexpr uint16_t kFocalPlaneInches = tiff::kInch;
constexpr uint16_t kFocalPlaneResolutionUnit = 41488;

// The directory in ascending tag order: a comment id, or one of the fixed
// entries.
enum : uint32_t { FIXED_EXIF_VERSION = 1000, FIXED_FLASHPIX_VERSION, FIXED_COLOR_SPACE, FIXED_UNIT };

// Nothing sorts the items later, so a new id must be placed by its tag number. FIXED_UNIT must
// also stay behind both focal-plane resolutions, because its case depends on whether they were
// added.
constexpr uint32_t kExifOrder[] = {
    CMT_EXIF_EXPOSURE_TIME, CMT_EXIF_FNUMBER, CMT_EXIF_EXPOSURE_PROGRAM,
    CMT_EXIF_SPECTRAL_SENSITIVITY, CMT_EXIF_ISO_SPEED_RATINGS, CMT_EXIF_OECF,
    FIXED_EXIF_VERSION, CMT_EXIF_DATETIME_ORIGINAL, CMT_EXIF_DATETIME_DIGITIZED,
    CMT_EXIF_SHUTTER_SPEED, CMT_EXIF_APERTURE, CMT_EXIF_BRIGHTNESS, CMT_EXIF_EXPOSURE_BIAS,
    CMT_EXIF_MAX_APERTURE, CMT_EXIF_SUBJECT_DISTANCE, CMT_EXIF_METERING_MODE,
    CMT_EXIF_LIGHT_SOURCE, CMT_EXIF_FLASH, CMT_EXIF_FOCAL_LENGTH, CMT_EXIF_MAKER_NOTE,
    CMT_EXIF_USER_COMMENT, CMT_EXIF_SUBSEC_TIME, CMT_EXIF_SUBSEC_TIME_ORIGINAL,
    CMT_EXIF_SUBSEC_TIME_DIGITIZED, FIXED_FLASHPIX_VERSION, FIXED_COLOR_SPACE,
    CMT_EXIF_RELATED_SOUND_FILE, CMT_EXIF_FLASH_ENERGY, CMT_EXIF_SPATIAL_FREQUENCY,
    CMT_EXIF_FOCAL_PLANE_XRES, CMT_EXIF_FOCAL_PLANE_YRES, FIXED_UNIT,
    CMT_EXIF_SUBJECT_LOCATION, CMT_EXIF_EXPOSURE_INDEX, CMT_EXIF_SENSING_METHOD,
    CMT_EXIF_FILE_SOURCE, CMT_EXIF_SCENE_TYPE, CMT_EXIF_CFA_PATTERN,
};
constexpr uint32_t kExifOrderCount = sizeof kExifOrder / sizeof kExifOrder[0];

}  // namespace

Status writeExifIfd(FileWriter& out, const CommentStore* store) {
    using namespace tiff;
    // Each id adds at most one item, so items[n] is a valid slot throughout the loop.
    DirectoryItem items[kExifOrderCount];
    uint32_t n = 0;
    bool focalPlane = false;
    for (uint32_t id : kExifOrder) {
        switch (id) {
        case FIXED_EXIF_VERSION:
            items[n++] = {36864, kUndefined, 4, kExifVersion};
            break;
        case FIXED_FLASHPIX_VERSION:
            items[n++] = {40960, kUndefined, 4, kFlashpixVersion};
            break;
        case FIXED_COLOR_SPACE:
            items[n++] = {40961, kShort, 1, &kSrgb};
            break;
        case FIXED_UNIT:
            if (focalPlane) items[n++] = {kFocalPlaneResolutionUnit, kShort, 1, &kFocalPlaneInches};
            break;
        default:
            // The item is built directly in the next free slot; when the id does not qualify, n
            // stays put and the following id reuses that slot.
            if (!qualifyingComment(store, id, items[n])) break;
            // Either resolution alone is enough to bring in the unit entry.
            focalPlane |= id == CMT_EXIF_FOCAL_PLANE_XRES || id == CMT_EXIF_FOCAL_PLANE_YRES;
            ++n;
        }
    }
    return writeDirectory(out, items, n);
}
