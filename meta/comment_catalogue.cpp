// The catalogue's tables, exactly as the host's comment ids define them.
#include "meta/comment_catalogue.h"

#include "tiff/tiff_codes.h"

using namespace tiff;

const uint16_t kTextCommentTags[kTextCommentCount] = {
    315,  // CMT_ARTIST: Artist
    33432,  // CMT_COPYRIGHT: Copyright
    306,  // CMT_DATETIME: DateTime
    270,  // CMT_DESCRIPTION: ImageDescription
    316,  // CMT_HOSTCOMPUTER: HostComputer
    271,  // CMT_MAKE: Make
    272,  // CMT_MODEL: Model
    269,  // CMT_DOCUMENTNAME: DocumentName
    285,  // CMT_PAGENAME: PageName
    305,  // CMT_SOFTWARE: Software
};

const CommentRecord kExifComments[kExifCommentCount] = {
    {36864, kUndefined, 4, 4},  // CMT_EXIF_VERSION: ExifVersion
    {36867, kAscii, 20, 20},  // CMT_EXIF_DATETIME_ORIGINAL: DateTimeOriginal
    {36868, kAscii, 20, 20},  // CMT_EXIF_DATETIME_DIGITIZED: DateTimeDigitized
    {37377, kSRational, 1, 8},  // CMT_EXIF_SHUTTER_SPEED: ShutterSpeedValue
    {37378, kRational, 1, 8},  // CMT_EXIF_APERTURE: ApertureValue
    {37379, kSRational, 1, 8},  // CMT_EXIF_BRIGHTNESS: BrightnessValue
    {37380, kSRational, 1, 8},  // CMT_EXIF_EXPOSURE_BIAS: ExposureBiasValue
    {37381, kRational, 1, 8},  // CMT_EXIF_MAX_APERTURE: MaxApertureValue
    {37382, kRational, 1, 8},  // CMT_EXIF_SUBJECT_DISTANCE: SubjectDistance
    {37383, kShort, 1, 2},  // CMT_EXIF_METERING_MODE: MeteringMode
    {37384, kShort, 1, 2},  // CMT_EXIF_LIGHT_SOURCE: LightSource
    {37385, kShort, 1, 2},  // CMT_EXIF_FLASH: Flash
    {37386, kRational, 1, 8},  // CMT_EXIF_FOCAL_LENGTH: FocalLength
    {33434, kRational, 1, 8},  // CMT_EXIF_EXPOSURE_TIME: ExposureTime
    {33437, kRational, 1, 8},  // CMT_EXIF_FNUMBER: FNumber
    {37500, kUndefined, kAnyCount, kAnyCount},  // CMT_EXIF_MAKER_NOTE: MakerNote
    {37510, kUndefined, kAnyCount, kAnyCount},  // CMT_EXIF_USER_COMMENT: UserComment
    {37520, kAscii, kAnyCount, kAnyCount},  // CMT_EXIF_SUBSEC_TIME: SubSecTime
    {37521, kAscii, kAnyCount, kAnyCount},  // CMT_EXIF_SUBSEC_TIME_ORIGINAL: SubSecTimeOriginal
    {37522, kAscii, kAnyCount, kAnyCount},  // CMT_EXIF_SUBSEC_TIME_DIGITIZED: SubSecTimeDigitized
    {40960, kUndefined, 4, 4},  // CMT_EXIF_FPX_VERSION: FlashpixVersion
    {40961, kShort, 1, 2},  // CMT_EXIF_COLOR_SPACE: ColorSpace
    {34850, kShort, 1, 2},  // CMT_EXIF_EXPOSURE_PROGRAM: ExposureProgram
    {34852, kAscii, kAnyCount, kAnyCount},  // CMT_EXIF_SPECTRAL_SENSITIVITY: SpectralSensitivity
    {34855, kShort, kAnyCount, kAnyCount},  // CMT_EXIF_ISO_SPEED_RATINGS: ISOSpeedRatings
    {34856, kUndefined, kAnyCount, kAnyCount},  // CMT_EXIF_OECF: OECF
    {40964, kAscii, 13, 13},  // CMT_EXIF_RELATED_SOUND_FILE: RelatedSoundFile
    {41483, kRational, 1, 8},  // CMT_EXIF_FLASH_ENERGY: FlashEnergy
    {41484, kUndefined, kAnyCount, kAnyCount},  // CMT_EXIF_SPATIAL_FREQUENCY: SpatialFrequencyResponse
    {41486, kRational, 1, 8},  // CMT_EXIF_FOCAL_PLANE_XRES: FocalPlaneXResolution
    {41487, kRational, 1, 8},  // CMT_EXIF_FOCAL_PLANE_YRES: FocalPlaneYResolution
    {41492, kShort, 2, 4},  // CMT_EXIF_SUBJECT_LOCATION: SubjectLocation
    {41493, kRational, 1, 8},  // CMT_EXIF_EXPOSURE_INDEX: ExposureIndex
    {41495, kShort, 1, 2},  // CMT_EXIF_SENSING_METHOD: SensingMethod
    {41728, kUndefined, 1, 1},  // CMT_EXIF_FILE_SOURCE: FileSource
    {41729, kUndefined, 1, 1},  // CMT_EXIF_SCENE_TYPE: SceneType
    {41730, kUndefined, kAnyCount, kAnyCount},  // CMT_EXIF_CFA_PATTERN: CFAPattern
};

const CommentRecord kGpsComments[kGpsCommentCount] = {
    {0, kByte, 4, 4},  // CMT_GPS_VERSION_ID: GPSVersionID
    {1, kAscii, 2, 2},  // CMT_GPS_LATITUDE_REF: GPSLatitudeRef
    {2, kRational, 3, 24},  // CMT_GPS_LATITUDE: GPSLatitude
    {3, kAscii, 2, 2},  // CMT_GPS_LONGITUDE_REF: GPSLongitudeRef
    {4, kRational, 3, 24},  // CMT_GPS_LONGITUDE: GPSLongitude
    {5, kByte, 1, 1},  // CMT_GPS_ALTITUDE_REF: GPSAltitudeRef
    {6, kRational, 1, 8},  // CMT_GPS_ALTITUDE: GPSAltitude
    {7, kRational, 3, 24},  // CMT_GPS_TIME_STAMP: GPSTimeStamp
    {8, kAscii, kAnyCount, kAnyCount},  // CMT_GPS_SATELLITES: GPSSatellites
    {9, kAscii, 2, 2},  // CMT_GPS_STATUS: GPSStatus
    {10, kAscii, 2, 2},  // CMT_GPS_MEASURE_MODE: GPSMeasureMode
    {11, kRational, 1, 8},  // CMT_GPS_DOP: GPSDOP
    {12, kAscii, 2, 2},  // CMT_GPS_SPEED_REF: GPSSpeedRef
    {13, kRational, 1, 8},  // CMT_GPS_SPEED: GPSSpeed
    {14, kAscii, 2, 2},  // CMT_GPS_TRACK_REF: GPSTrackRef
    {15, kRational, 1, 8},  // CMT_GPS_TRACK: GPSTrack
    {16, kAscii, 2, 2},  // CMT_GPS_IMG_DIRECTION_REF: GPSImgDirectionRef
    {17, kRational, 1, 8},  // CMT_GPS_IMG_DIRECTION: GPSImgDirection
    {18, kAscii, kAnyCount, kAnyCount},  // CMT_GPS_MAP_DATUM: GPSMapDatum
    {19, kAscii, 2, 2},  // CMT_GPS_DEST_LATITUDE_REF: GPSDestLatitudeRef
    {20, kRational, 3, 24},  // CMT_GPS_DEST_LATITUDE: GPSDestLatitude
    {21, kAscii, 2, 2},  // CMT_GPS_DEST_LONGITUDE_REF: GPSDestLongitudeRef
    {22, kRational, 3, 24},  // CMT_GPS_DEST_LONGITUDE: GPSDestLongitude
    {23, kAscii, 2, 2},  // CMT_GPS_DEST_BEARING_REF: GPSDestBearingRef
    {24, kRational, 1, 8},  // CMT_GPS_DEST_BEARING: GPSDestBearing
    {25, kAscii, 2, 2},  // CMT_GPS_DEST_DISTANCE_REF: GPSDestDistanceRef
    {26, kRational, 1, 8},  // CMT_GPS_DEST_DISTANCE: GPSDestDistance
};

const CommentRecord* commentRecord(uint32_t id) {
    if (id >= 21 && id <= 40) return &kExifComments[id - 21];
    if (id >= 158 && id <= kLastCommentId) return &kExifComments[id - 138];
    if (id >= 41 && id <= 67) return &kGpsComments[id - 41];
    return nullptr;
}

bool commentTag(uint32_t id, uint32_t& tag) {
    if (id < kTextCommentCount) {
        tag = kTextCommentTags[id];
        return true;
    }
    const CommentRecord* record = commentRecord(id);
    if (!record) return false;
    tag = record->tag;
    return true;
}

CommentKind commentKind(const CommentRecord& record) {
    switch (record.type) {
    case kRational:
    case kSRational: return CommentKind::Rationals;
    case kShort: return record.count == 1 ? CommentKind::OneShort : CommentKind::ShortArray;
    default: return CommentKind::Bytes;
    }
}
