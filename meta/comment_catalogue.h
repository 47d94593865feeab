// The comment catalogue: every piece of page metadata that the host reads
// or writes by a small integer id, mapped to its TIFF tag, field type,
// expected count and byte size, and the directory it lives in (the page
// IFD, the Exif directory or the GPS directory).
//
// Two forms: ids 0..9 are ten text tags of the page IFD (ASCII, any count);
// ids 21..40 and 158..174 are records of the Exif table and ids 41..67
// records of the GPS table. Every other id has no entry.
#pragma once

#include <cstdint>

#include "qxtif/comment_ids.h"

constexpr uint32_t kTextCommentCount = 10;   // ids 0..9
constexpr uint32_t kExifCommentCount = 37;   // ids 21..40, then 158..174
constexpr uint32_t kGpsCommentCount = 27;    // ids 41..67
constexpr uint32_t kLastCommentId = 174;

// A count or byte size that any value may have.
constexpr uint32_t kAnyCount = 0xFFFFFFFFu;

// One Exif or GPS field: byte size = count x the type's size, or kAnyCount.
struct CommentRecord {
    uint32_t tag;
    uint32_t type;
    uint32_t count;
    uint32_t byteSize;
};

enum class CommentDirectory { None, PageIfd, Exif, Gps };

// How comment reading returns a value: the field's bytes as they stand,
// numerator-denominator pairs, a single 16-bit value, or 16-bit values.
enum class CommentKind { Bytes, Rationals, OneShort, ShortArray };

// Tags of the text comments, in id order.
extern const uint16_t kTextCommentTags[kTextCommentCount];
// Ids 21..40 at indices 0..19, ids 158..174 at indices 20..36.
extern const CommentRecord kExifComments[kExifCommentCount];
// Ids 41..67 at indices 0..26.
extern const CommentRecord kGpsComments[kGpsCommentCount];

// The directory an id lives in; None for an id without an entry.
constexpr CommentDirectory commentDirectory(uint32_t id) {
    if (id < kTextCommentCount) return CommentDirectory::PageIfd;
    if ((id >= 21 && id <= 40) || (id >= 158 && id <= kLastCommentId)) return CommentDirectory::Exif;
    if (id >= 41 && id <= 67) return CommentDirectory::Gps;
    return CommentDirectory::None;
}

// The Exif or GPS record of an id; null for the text ids and for ids
// without an entry.
const CommentRecord* commentRecord(uint32_t id);

// The tag of a valid id (the text tag for 0..9). False for an id without
// an entry (GPSVersionID is tag 0, so 0 is no answer of its own).
bool commentTag(uint32_t id, uint32_t& tag);

// The kind of a value by the record that describes it.
CommentKind commentKind(const CommentRecord& record);

// The id's name without its prefix, in lower case ("artist",
// "exif_exposure_time", "gps_latitude"); null for an id without an entry.
// Header-only, so that tiffhost and the tests name ids without the module.
inline const char* commentName(uint32_t id) {
    switch (id) {
    case CMT_ARTIST: return "artist";
    case CMT_COPYRIGHT: return "copyright";
    case CMT_DATETIME: return "datetime";
    case CMT_DESCRIPTION: return "description";
    case CMT_HOSTCOMPUTER: return "hostcomputer";
    case CMT_MAKE: return "make";
    case CMT_MODEL: return "model";
    case CMT_DOCUMENTNAME: return "documentname";
    case CMT_PAGENAME: return "pagename";
    case CMT_SOFTWARE: return "software";
    case CMT_EXIF_VERSION: return "exif_version";
    case CMT_EXIF_DATETIME_ORIGINAL: return "exif_datetime_original";
    case CMT_EXIF_DATETIME_DIGITIZED: return "exif_datetime_digitized";
    case CMT_EXIF_SHUTTER_SPEED: return "exif_shutter_speed";
    case CMT_EXIF_APERTURE: return "exif_aperture";
    case CMT_EXIF_BRIGHTNESS: return "exif_brightness";
    case CMT_EXIF_EXPOSURE_BIAS: return "exif_exposure_bias";
    case CMT_EXIF_MAX_APERTURE: return "exif_max_aperture";
    case CMT_EXIF_SUBJECT_DISTANCE: return "exif_subject_distance";
    case CMT_EXIF_METERING_MODE: return "exif_metering_mode";
    case CMT_EXIF_LIGHT_SOURCE: return "exif_light_source";
    case CMT_EXIF_FLASH: return "exif_flash";
    case CMT_EXIF_FOCAL_LENGTH: return "exif_focal_length";
    case CMT_EXIF_EXPOSURE_TIME: return "exif_exposure_time";
    case CMT_EXIF_FNUMBER: return "exif_fnumber";
    case CMT_EXIF_MAKER_NOTE: return "exif_maker_note";
    case CMT_EXIF_USER_COMMENT: return "exif_user_comment";
    case CMT_EXIF_SUBSEC_TIME: return "exif_subsec_time";
    case CMT_EXIF_SUBSEC_TIME_ORIGINAL: return "exif_subsec_time_original";
    case CMT_EXIF_SUBSEC_TIME_DIGITIZED: return "exif_subsec_time_digitized";
    case CMT_GPS_VERSION_ID: return "gps_version_id";
    case CMT_GPS_LATITUDE_REF: return "gps_latitude_ref";
    case CMT_GPS_LATITUDE: return "gps_latitude";
    case CMT_GPS_LONGITUDE_REF: return "gps_longitude_ref";
    case CMT_GPS_LONGITUDE: return "gps_longitude";
    case CMT_GPS_ALTITUDE_REF: return "gps_altitude_ref";
    case CMT_GPS_ALTITUDE: return "gps_altitude";
    case CMT_GPS_TIME_STAMP: return "gps_time_stamp";
    case CMT_GPS_SATELLITES: return "gps_satellites";
    case CMT_GPS_STATUS: return "gps_status";
    case CMT_GPS_MEASURE_MODE: return "gps_measure_mode";
    case CMT_GPS_DOP: return "gps_dop";
    case CMT_GPS_SPEED_REF: return "gps_speed_ref";
    case CMT_GPS_SPEED: return "gps_speed";
    case CMT_GPS_TRACK_REF: return "gps_track_ref";
    case CMT_GPS_TRACK: return "gps_track";
    case CMT_GPS_IMG_DIRECTION_REF: return "gps_img_direction_ref";
    case CMT_GPS_IMG_DIRECTION: return "gps_img_direction";
    case CMT_GPS_MAP_DATUM: return "gps_map_datum";
    case CMT_GPS_DEST_LATITUDE_REF: return "gps_dest_latitude_ref";
    case CMT_GPS_DEST_LATITUDE: return "gps_dest_latitude";
    case CMT_GPS_DEST_LONGITUDE_REF: return "gps_dest_longitude_ref";
    case CMT_GPS_DEST_LONGITUDE: return "gps_dest_longitude";
    case CMT_GPS_DEST_BEARING_REF: return "gps_dest_bearing_ref";
    case CMT_GPS_DEST_BEARING: return "gps_dest_bearing";
    case CMT_GPS_DEST_DISTANCE_REF: return "gps_dest_distance_ref";
    case CMT_GPS_DEST_DISTANCE: return "gps_dest_distance";
    case CMT_EXIF_FPX_VERSION: return "exif_fpx_version";
    case CMT_EXIF_COLOR_SPACE: return "exif_color_space";
    case CMT_EXIF_EXPOSURE_PROGRAM: return "exif_exposure_program";
    case CMT_EXIF_SPECTRAL_SENSITIVITY: return "exif_spectral_sensitivity";
    case CMT_EXIF_ISO_SPEED_RATINGS: return "exif_iso_speed_ratings";
    case CMT_EXIF_OECF: return "exif_oecf";
    case CMT_EXIF_RELATED_SOUND_FILE: return "exif_related_sound_file";
    case CMT_EXIF_FLASH_ENERGY: return "exif_flash_energy";
    case CMT_EXIF_SPATIAL_FREQUENCY: return "exif_spatial_frequency";
    case CMT_EXIF_FOCAL_PLANE_XRES: return "exif_focal_plane_xres";
    case CMT_EXIF_FOCAL_PLANE_YRES: return "exif_focal_plane_yres";
    case CMT_EXIF_SUBJECT_LOCATION: return "exif_subject_location";
    case CMT_EXIF_EXPOSURE_INDEX: return "exif_exposure_index";
    case CMT_EXIF_SENSING_METHOD: return "exif_sensing_method";
    case CMT_EXIF_FILE_SOURCE: return "exif_file_source";
    case CMT_EXIF_SCENE_TYPE: return "exif_scene_type";
    case CMT_EXIF_CFA_PATTERN: return "exif_cfa_pattern";
    default: return nullptr;
    }
}
