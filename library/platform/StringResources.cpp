/*
 * Turns a message number into its English text by searching a constant table compiled into the
 * program. Number and text sit side by side in a row, and the lookup hands out the stored pointer
 * itself, so nothing is allocated, copied or formatted on the way. No state ever changes: a lookup
 * needs no set-up and may run on several threads at once. A number without a row gives null, which
 * callers have to expect. The bytes go out as stored, so code that shows a text as UTF-8 has to
 * convert it from Windows-1252 first.
 */
#include "platform/StringResources.h"

#include <cstddef>

namespace vks {

namespace {

// One row of the table. It stays a plain aggregate of two constants, so that the table is laid out
// before any code runs; a lookup made while other static objects are still being constructed
// already finds it filled. The brace lists fill the members by position, so their order here has
// to match the rows.
struct StringResource {
  // The key of the row. It has to be unique: the search stops at the first match, so a second row
  // with the same number would compile and never be returned. The numbers have gaps, for example
  // 1108 is followed by 1110, so a number cannot serve as an index.
  unsigned int nNumber;
  // Points to a string literal, which lives as long as the program: nobody frees it and nobody may
  // write to it. No row holds null here, which is what lets a null result of the lookup mean only
  // that the number is unknown.
  const char *pText;
};

// Texts are Windows-1252: the apostrophe of ERROR_FILE_AVI_UNSUPPORTED is the
// single byte 0x92. Trailing blanks are part of the texts.
// One text a line, its name beside it: kept as written, not reflowed.
// clang-format off
const StringResource kStrings[] = {
    {10002, "Function successfully executed, but the image size for the container mode has changed"}, // GENERAL_FUNCTION_CONTAINER_MODE_HEIGHT_CHANGED
    {10001, "Function successfully executed"}, // GENERAL_FUNCTION_OK
    {10000, "This function is not available, possibly using a new DLL or switching to the firewire mode"}, // GENERAL_FUNCTION_NOT_AVAILABLE
    {1001, "The size of a buffer is to small"}, // ERROR_BUFFER_TOO_SMALL
    {1002, "No buffer has been passed"}, // ERROR_BUFFER_MISSING
    {1050, "Error in the deactivation of the saving the last profile of the file could be damaged or not all have been saved"}, // ERROR_FILE_STOP_SAVING_FAILED
    {1051, "File cannot be loaded, as saving is active"}, // ERROR_FILE_SAVING_ACTIVE
    {1052, "No pointer for the profile length has been passed"}, // ERROR_FILE_NO_LENGTH_POINTER
    {1053, "The filename is NULL, but no file is currently loaded"}, // ERROR_FILE_NO_NAME_NO_FILE
    {1054, "On file has already been loaded, the loading has been stopped"}, // ERROR_FILE_LOADING_STOPPED
    {1055, "Cannot open file"}, // ERROR_FILE_CANNOT_OPEN
    {1056, "The file header of the file to be loaded is wrong"}, // ERROR_FILE_WRONG_HEADER
    {1057, "The requested position is bigger than or equal to the maximum position"}, // ERROR_FILE_POSITION_TOO_HIGH
    {1058, "The operating system don\x92" "t support the AVI-format, please use windows 2000 or better"}, // ERROR_FILE_AVI_UNSUPPORTED
    {1059, "The pointer pRearrengementProfile is NULL"}, // ERROR_FILE_NO_REARRANGEMENT_POINTER
    {1060, "The profile configuration or the file type mismatch to the transferred profiles/containers/video-pictures"}, // ERROR_FILE_CONFIG_MISMATCH
    {1061, "The profile transfer is not active"}, // ERROR_FILE_TRANSFER_NOT_ACTIVE
    {1100, "The SHOT_TRANSFER mode or the SHOT_CONTAINER_MODE mode is not activated -> restart profile transfer"}, // ERROR_TRANSFER_NO_SHOT_MODE
    {1101, "The count of interrogated profiles / container is bigger than 65535"}, // ERROR_TRANSFER_SHOT_COUNT_TOO_HIGH
    {1102, "Not able to convert the loaded profile into the requested profile configuration"}, // ERROR_TRANSFER_CANNOT_CONVERT
    {1103, "The end-of-file during the loading of profiles has been reached"}, // ERROR_TRANSFER_END_OF_FILE
    {1104, "Since the last call of GetActualProfile no new profile has been received"}, // ERROR_TRANSFER_NO_NEW_PROFILE
    {1105, "The buffer size of the passed buffer is too small"}, // ERROR_TRANSFER_BUFFER_TOO_SMALL
    {1106, "The profile transfer has not been started and no file is loaded"}, // ERROR_TRANSFER_NOT_STARTED
    {1107, "The packet size is bigger than the available one -> adjust a smaller packet size by SetPacketSize"}, // ERROR_TRANSFER_PACKET_TOO_BIG
    {1108, "The buffer for the driver could not be created duly -> possibly restart the PC"}, // ERROR_TRANSFER_DRIVER_BUFFER
    {1110, "The count of the requested reflection is bigger than 3"}, // ERROR_TRANSFER_REFLECTION_TOO_HIGH
    {1150, "Count of the required buffer does not lie in the range of >=2 and <= 200"}, // ERROR_SETTING_BUFFER_COUNT
    {1151, "The requested packet size is not supported"}, // ERROR_SETTING_PACKET_SIZE
    {1152, "The requested profile configuration is not available"}, // ERROR_SETTING_PROFILE_CONFIG
    {1153, "The requested resolution is not supported"}, // ERROR_SETTING_RESOLUTION
    {1154, "The index of the reflection to be put out is > 3"}, // ERROR_SETTING_REFLECTION
    {1155, "The address of the selected property is wrong"}, // ERROR_SETTING_FEATURE_ADDRESS
    {1156, "The size of the passed field is too small"}, // ERROR_SETTING_ARRAY_TOO_SMALL
    {1157, "The size for the container is wrong"}, // ERROR_SETTING_CONTAINER_SIZE
    {1158, "The container width is not divisible by 4"}, // ERROR_SETTING_CONTAINER_WIDTH
    {1159, "The Rearrangement parameter is wrong"}, // ERROR_SETTING_REARRANGEMENT
    {1200, "No profile buffer has been passed"}, // ERROR_RESULT_NO_PROFILE
    {1201, "The parameter StartPointData or PointDataWidth is not divisible by 4"}, // ERROR_RESULT_NOT_DIVISIBLE
    {1202, "No result block could be found in the profile "}, // ERROR_RESULT_NOT_FOUND
    {1203, "The buffer size for the result is too small"}, // ERROR_RESULT_BUFFER_TOO_SMALL
    {1204, "The size of the result block in the profile is not correct"}, // ERROR_RESULT_WRONG_SIZE
    {1250, "Function is only available for Windows 2000 or higher"}, // ERROR_SYSTEM_OS_TOO_OLD
    {1251, "The size of the passed field is to small"}, // ERROR_SYSTEM_ARRAY_TOO_SMALL
    {1252, "The Lumetra is connected, please call Disconnect();"}, // ERROR_SYSTEM_STILL_CONNECTED
    {1300, "There is no Lumetra connected to the computer ort he driver is not installed correctly."}, // ERROR_CONNECT_NO_DEVICE
    {1301, "The selected interface is not available -> choose a new interface with SetDeviceInterface"}, // ERROR_CONNECT_INTERFACE_UNAVAILABLE
    {1302, "There is already a Lumetra connected with this ID"}, // ERROR_CONNECT_ID_IN_USE
    {1303, "The requested Lumetra is already used by another instance -> choose another Lumetra with SetDeviceInterface"}, // ERROR_CONNECT_USED_BY_OTHER
    {1304, "The Lumetra by serial interface could not be connected -> choose another Lumetra with SetDeviceInterface"}, // ERROR_CONNECT_SERIAL_FAILED
    {1350, "The profile configuration is not set to PARTIAL_PROFILE -> call SetProfileConfig(PARTIAL_PROFILE);"}, // ERROR_PARTIAL_NOT_PARTIAL_CONFIG
    {1351, "The count of bytes per point is too high -> change StartPointData or PointDataWidth"}, // ERROR_PARTIAL_POINT_DATA_TOO_HIGH
    {1352, "The count of points is too high -> change StartPoint or PointCount"}, // ERROR_PARTIAL_POINT_COUNT_TOO_HIGH
    {1353, "PointCount or PointDataWidth is 0"}, // ERROR_PARTIAL_ZERO
    {1354, "StartPoint or PointCount are not a multiple of UnitSizePoint"}, // ERROR_PARTIAL_POINT_UNIT
    {1355, "StartPointData or PointDataWidth are not a multiple of UnitSizePointData"}, // ERROR_PARTIAL_DATA_UNIT
    {1400, "Divisor has to be > 0"}, // ERROR_CMM_ZERO_DIVISOR
    {1401, "After TransferProfiles no profiles have been received"}, // ERROR_CMM_NO_PROFILES
    {1402, "After setting of the CMM trigger not enough profiles with active CMM trigger have been received"}, // ERROR_CMM_NOT_ENOUGH_TRIGGERED
    {1450, "A wrong error value has been passed"}, // ERROR_TRANSLATE_WRONG_VALUE
    {1451, "The size of the passed buffer is too small for the string"}, // ERROR_TRANSLATE_STRING_TOO_SMALL
    {5000, "Function could not be executed as the loading of profiles is active"}, // ERROR_GENERAL_WHILE_LOAD_PROFILE
    {5001, "There is no connection to the Lumetra -> call Connect "}, // ERROR_GENERAL_NOT_CONNECTED
    {5002, "The connection to the Lumetra is interfered or disconnected -> reconnect and check interface of the Lumetra"}, // ERROR_GENERAL_DEVICE_BUSY
    {5003, "Function could not be executed as either the loading of profiles or the profile transfer is active"}, // ERROR_GENERAL_LOAD_OR_TRANSFER_ACTIVE
    {5004, "Function could not be executed as the profile transfer is active"}, // ERROR_GENERAL_TRANSFER_ACTIVE
    {5005, "The address could not be read or written. Possibly a too old firmware is used"}, // ERROR_GENERAL_ADDRESS_ACCESS
    {5006, "A required pointer is set NULL"}, // ERROR_GENERAL_POINTER_MISSING
    {5007, "Function could not be executed as the saving of profiles is active"}, // ERROR_GENERAL_WHILE_SAVE_PROFILE
};
// clang-format on

} // namespace

// Compares nNumber with the rows from the top and returns the text of the first match. For 1056 it
// passes the three rows 10002 to 10000, then 1001, 1002 and 1050 to 1055, and stops at the twelfth
// row. A caller that wants to change or extend the text has to copy it first, with room for the
// terminating zero.
const char *LoadStringResource(unsigned int nNumber) {
  // The rows are not sorted as a whole: the first three count down from 10002 to 10000, and only
  // then do the numbers rise from 1001 to 5007. A binary search would need the table reordered
  // first; with this linear one a new row may go anywhere.
  for (const StringResource &entry : kStrings)
    if (entry.nNumber == nNumber)
      return entry.pText;
  // Reached once every row has been compared, as for 1109 or 0. Callers must check for null before
  // they measure or print the text.
  return nullptr;
}

} // namespace vks
