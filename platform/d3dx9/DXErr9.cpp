// The result-code name table behind DXGetErrorString9A and DXGetErrorDescription9A.
//
// Codes are listed by value, not by the owners' headers, so this table does not depend on
// the Direct3D, DirectSound or DirectShow look-alikes. Where two names share one value
// (DSERR_INVALIDPARAM is E_INVALIDARG) the generic name comes first and wins.
#include "platform/d3dx9/dxerr9.h"

namespace {

// Translates a 32-bit result code into a symbolic name or a short English sentence, for logs and
// error messages. Both public functions hand the code to Find, which scans one constant table and
// returns the matching row or null; each then picks its own column or a fixed fallback text. Name
// and sentence therefore come from the same row for a given code. The table is fixed at compile
// time, so calls share no changing state and need no set-up or particular order.
struct ErrorName {
    // Full HRESULT value, including the severity bit and the facility. 0x80070002 has the top bit
    // set for failure, facility 7 for Win32 and code 2 for a missing file. It is unsigned so that
    // values with the top bit set can be written as plain hex constants.
    uint32_t code;
    // Symbolic constant name, handed to callers as it stands. Like the description, it points to a
    // string literal, so it stays valid for the whole run and must not be freed.
    const char* name;
    // Sentence for people to read, without a final full stop, so a caller can place it inside a
    // longer message.
    const char* description;
};

// Rows are grouped by subsystem and are not sorted by value: 0x8876017C stands between 0x8876086A
// and 0x8876086B, so a binary search would miss entries. A new row may go anywhere, but one that
// repeats an earlier code is never reached. Success codes such as S_FALSE and S_PRESENT_OCCLUDED
// are listed too, so finding a name does not mean that the call failed. Some Win32 codes carry
// their DirectInput name: 0x80070015 is reported as DIERR_NOTINITIALIZED even when it comes from a
// file operation.
constexpr ErrorName kErrors[] = {
    // Generic COM and Win32 codes.
    {0x00000000u, "S_OK", "The function completed successfully"},
    {0x00000001u, "S_FALSE", "Call successful, but returned FALSE"},
    {0x80004001u, "E_NOTIMPL", "The function called is not supported at this time"},
    {0x80004002u, "E_NOINTERFACE", "The requested COM interface is not available"},
    {0x80004003u, "E_POINTER", "An invalid pointer was passed"},
    {0x80004004u, "E_ABORT", "The operation was aborted"},
    {0x80004005u, "E_FAIL", "An undetermined error occurred"},
    {0x8000FFFFu, "E_UNEXPECTED", "Catastrophic failure"},
    {0x80070005u, "E_ACCESSDENIED", "Access is denied"},
    {0x80070006u, "E_HANDLE", "The handle is invalid"},
    {0x8007000Eu, "E_OUTOFMEMORY", "Ran out of memory"},
    {0x80070057u, "E_INVALIDARG", "An invalid parameter was passed to the returning function"},
    {0x80040110u, "CLASS_E_NOAGGREGATION", "Class does not support aggregation"},
    {0x80040154u, "REGDB_E_CLASSNOTREG", "Class not registered"},
    {0x800401F0u, "CO_E_NOTINITIALIZED", "CoInitialize has not been called"},
    {0x80010106u, "RPC_E_CHANGED_MODE", "Cannot change thread mode after it is set"},
    {0x80070001u, "ERROR_INVALID_FUNCTION", "Incorrect function"},
    {0x80070002u, "ERROR_FILE_NOT_FOUND", "The system cannot find the file specified"},
    {0x80070003u, "ERROR_PATH_NOT_FOUND", "The system cannot find the path specified"},
    {0x80070004u, "ERROR_TOO_MANY_OPEN_FILES", "The system cannot open the file"},
    {0x80070008u, "ERROR_NOT_ENOUGH_MEMORY", "Not enough storage is available to process this command"},
    {0x8007000Cu, "DIERR_NOTACQUIRED", "The operation cannot be performed unless the device is acquired"},
    {0x80070015u, "DIERR_NOTINITIALIZED", "This object has not been initialized"},
    {0x8007001Eu, "DIERR_INPUTLOST", "Access to the input device has been lost"},
    {0x80070020u, "ERROR_SHARING_VIOLATION", "The file is being used by another process"},
    {0x80070026u, "ERROR_HANDLE_EOF", "Reached the end of the file"},
    {0x80070032u, "ERROR_NOT_SUPPORTED", "The request is not supported"},
    {0x80070050u, "ERROR_FILE_EXISTS", "The file exists"},
    {0x8007006Du, "ERROR_BROKEN_PIPE", "The pipe has been ended"},
    {0x80070070u, "ERROR_DISK_FULL", "There is not enough space on the disk"},
    {0x8007007Au, "ERROR_INSUFFICIENT_BUFFER", "The data area passed to a system call is too small"},
    {0x8007007Bu, "ERROR_INVALID_NAME", "The filename, directory name, or volume label syntax is incorrect"},
    {0x8007007Eu, "ERROR_MOD_NOT_FOUND", "The specified module could not be found"},
    {0x8007007Fu, "ERROR_PROC_NOT_FOUND", "The specified procedure could not be found"},
    {0x800700AAu, "DIERR_ACQUIRED", "The operation cannot be performed while the device is acquired"},
    {0x800700B7u, "ERROR_ALREADY_EXISTS", "Cannot create a file when that file already exists"},
    {0x800704DFu, "ERROR_ALREADY_INITIALIZED",
     "An attempt was made to perform an initialization operation when initialization has already been completed"},
    {0x80070714u, "ERROR_RESOURCE_DATA_NOT_FOUND", "The specified image file did not contain a resource section"},
    {0x80070715u, "ERROR_RESOURCE_TYPE_NOT_FOUND", "The specified resource type cannot be found in the image file"},
    {0x80070716u, "ERROR_RESOURCE_NAME_NOT_FOUND", "The specified resource name cannot be found in the image file"},

    // Direct3D 9.
    {0x0876086Fu, "D3DOK_NOAUTOGEN", "The format is supported, but mipmaps cannot be generated automatically"},
    {0x88760818u, "D3DERR_WRONGTEXTUREFORMAT", "Wrong texture format"},
    {0x88760819u, "D3DERR_UNSUPPORTEDCOLOROPERATION", "Unsupported color operation"},
    {0x8876081Au, "D3DERR_UNSUPPORTEDCOLORARG", "Unsupported color arg"},
    {0x8876081Bu, "D3DERR_UNSUPPORTEDALPHAOPERATION", "Unsupported alpha operation"},
    {0x8876081Cu, "D3DERR_UNSUPPORTEDALPHAARG", "Unsupported alpha arg"},
    {0x8876081Du, "D3DERR_TOOMANYOPERATIONS", "Too many operations"},
    {0x8876081Eu, "D3DERR_CONFLICTINGTEXTUREFILTER", "Conflicting texture filter"},
    {0x8876081Fu, "D3DERR_UNSUPPORTEDFACTORVALUE", "Unsupported factor value"},
    {0x88760821u, "D3DERR_CONFLICTINGRENDERSTATE", "Conflicting render state"},
    {0x88760822u, "D3DERR_UNSUPPORTEDTEXTUREFILTER", "Unsupported texture filter"},
    {0x88760826u, "D3DERR_CONFLICTINGTEXTUREPALETTE", "Conflicting texture palette"},
    {0x88760827u, "D3DERR_DRIVERINTERNALERROR", "Driver internal error"},
    {0x88760866u, "D3DERR_NOTFOUND", "Not found"},
    {0x88760867u, "D3DERR_MOREDATA", "More data"},
    {0x88760868u, "D3DERR_DEVICELOST", "Device lost"},
    {0x88760869u, "D3DERR_DEVICENOTRESET", "Device not reset"},
    {0x8876086Au, "D3DERR_NOTAVAILABLE", "Not available"},
    {0x8876017Cu, "D3DERR_OUTOFVIDEOMEMORY", "Out of video memory"},
    {0x8876086Bu, "D3DERR_INVALIDDEVICE", "Invalid device"},
    {0x8876086Cu, "D3DERR_INVALIDCALL", "Invalid call"},
    {0x8876086Du, "D3DERR_DRIVERINVALIDCALL", "Driver invalid call"},
    {0x8876021Cu, "D3DERR_WASSTILLDRAWING", "Was still drawing"},
    {0x88760870u, "D3DERR_DEVICEREMOVED", "Device removed"},
    {0x88760874u, "D3DERR_DEVICEHUNG", "Device hung"},
    {0x08760875u, "S_NOT_RESIDENT", "The resource is not resident in memory"},
    {0x08760876u, "S_RESIDENT_IN_SHARED_MEMORY", "The resource is resident in shared memory"},
    {0x08760877u, "S_PRESENT_MODE_CHANGED", "The desktop display mode has been changed"},
    {0x08760878u, "S_PRESENT_OCCLUDED", "The presentation area is occluded"},

    // D3DX.
    {0x88760B54u, "D3DXERR_CANNOTMODIFYINDEXBUFFER", "The index buffer cannot be modified"},
    {0x88760B55u, "D3DXERR_INVALIDMESH", "The mesh is invalid"},
    {0x88760B56u, "D3DXERR_CANNOTATTRSORT",
     "Attribute sort (D3DXMESHOPT_ATTRSORT) is not supported as an optimization technique"},
    {0x88760B57u, "D3DXERR_SKINNINGNOTSUPPORTED", "Skinning is not supported"},
    {0x88760B58u, "D3DXERR_TOOMANYINFLUENCES", "Too many influences specified"},
    {0x88760B59u, "D3DXERR_INVALIDDATA", "The data is invalid"},
    {0x88760B5Au, "D3DXERR_LOADEDMESHASNODATA", "The mesh has no data"},
    {0x88760B5Bu, "D3DXERR_DUPLICATENAMEDFRAGMENT", "A fragment with that name already exists"},
    {0x88760B5Cu, "D3DXERR_CANNOTREMOVELASTITEM", "The last item cannot be deleted"},

    // DirectSound.
    {0x0878000Au, "DS_NO_VIRTUALIZATION", "The buffer was created, but another 3D algorithm was substituted"},
    {0x8878000Au, "DSERR_ALLOCATED",
     "The call failed because resources (such as a priority level) were already being used by another caller"},
    {0x8878001Eu, "DSERR_CONTROLUNAVAIL", "The control (vol, pan, etc.) requested by the caller is not available"},
    {0x88780032u, "DSERR_INVALIDCALL", "This call is not valid for the current state of this object"},
    {0x88780046u, "DSERR_PRIOLEVELNEEDED",
     "The caller does not have the priority level required for the function to succeed"},
    {0x88780064u, "DSERR_BADFORMAT", "The specified WAVE format is not supported"},
    {0x88780078u, "DSERR_NODRIVER", "No sound driver is available for use"},
    {0x88780082u, "DSERR_ALREADYINITIALIZED", "This object is already initialized"},
    {0x88780096u, "DSERR_BUFFERLOST", "The buffer memory has been lost, and must be restored"},
    {0x887800A0u, "DSERR_OTHERAPPHASPRIO",
     "Another app has a higher priority level, preventing this call from succeeding"},
    {0x887800AAu, "DSERR_UNINITIALIZED", "This object has not been initialized"},
    {0x887800B4u, "DSERR_BUFFERTOOSMALL",
     "Tried to create a DSBCAPS_CTRLFX buffer shorter than DSBSIZE_FX_MIN milliseconds"},
    {0x887800BEu, "DSERR_DS8_REQUIRED", "Attempt to use DirectSound 8 functionality on an older DirectSound object"},
    {0x887800C8u, "DSERR_SENDLOOP", "A circular loop of send effects was detected"},
    {0x887800D2u, "DSERR_BADSENDBUFFERGUID",
     "The GUID specified in an audiopath file does not match a valid MIXIN buffer"},
    {0x887800DCu, "DSERR_FXUNAVAILABLE",
     "The effects requested could not be found on the system, or they were found but in the wrong order, or in the "
     "wrong hardware/software locations"},
    {0x88781161u, "DSERR_OBJECTNOTFOUND", "The object requested was not found"},

    // DirectShow.
    {0x00040242u, "VFW_S_PARTIAL_RENDER", "Some of the streams in this movie are in an unsupported format"},
    {0x00040257u, "VFW_S_VIDEO_NOT_RENDERED", "The graph can't be rendered; the video stream is unsupported"},
    {0x00040258u, "VFW_S_AUDIO_NOT_RENDERED", "The graph can't be rendered; the audio stream is unsupported"},
    {0x80040200u, "VFW_E_INVALIDMEDIATYPE", "The specified media type is invalid"},
    {0x80040204u, "VFW_E_ALREADY_CONNECTED",
     "The operation could not be performed because the pins are already connected"},
    {0x80040207u, "VFW_E_NO_ACCEPTABLE_TYPES", "There is no common media type between these pins"},
    {0x80040209u, "VFW_E_NOT_CONNECTED", "The operation cannot be performed because the pins are not connected"},
    {0x80040216u, "VFW_E_NOT_FOUND", "An object or name was not found"},
    {0x80040217u, "VFW_E_CANNOT_CONNECT",
     "No combination of intermediate filters could be found to make the connection"},
    {0x80040218u, "VFW_E_CANNOT_RENDER", "No combination of filters could be found to render the stream"},
    {0x80040224u, "VFW_E_NOT_STOPPED", "The operation cannot be performed because the filter is not stopped"},
    {0x80040227u, "VFW_E_WRONG_STATE", "The operation could not be performed because the filter is in the wrong state"},
    {0x8004022Au, "VFW_E_TYPE_NOT_ACCEPTED", "This media type is not accepted"},
    {0x80040265u, "VFW_E_UNSUPPORTED_STREAM", "The file format is not supported"},
};

// Looks for an exact match of the whole value. A bare Win32 error number is not recognised: 2
// finds nothing, while 0x80070002 finds ERROR_FILE_NOT_FOUND. The returned pointer refers to the
// table itself, so the caller does not own it.
const ErrorName* Find(HRESULT hr)
{
    // HRESULT is signed and failure codes are negative, while the table is unsigned. The cast
    // keeps the bit pattern: -2005530516 becomes 0x8876086C, the row for D3DERR_INVALIDCALL.
    const uint32_t code = static_cast<uint32_t>(hr);
    // Goes from top to bottom and stops at the first hit, which is what gives earlier rows
    // priority. The cost grows with the table, which matters little for a lookup made when
    // reporting errors.
    for (const ErrorName& e : kErrors)
        if (e.code == code)
            return &e;
    // Null means that the code is not listed, whether it stands for success or failure. Both
    // callers must test for it before reading a field.
    return nullptr;
}

}  // namespace

// Returns the name column for a code, for example "D3DERR_DEVICELOST" for 0x88760868. The result
// is not null for any input, so it can go straight into a format string argument.
const CHAR* WINAPI DXGetErrorString9A(HRESULT hr)
{
    const ErrorName* e = Find(hr);
    // Unlisted codes all give the same text, so a caller that needs to tell them apart should
    // print the number as well.
    return e ? e->name : "Unknown";
}

// Returns the sentence column, for example "Device lost" for 0x88760868. It does its own lookup,
// so it can be called with or without DXGetErrorString9A and in either order.
const CHAR* WINAPI DXGetErrorDescription9A(HRESULT hr)
{
    const ErrorName* e = Find(hr);
    // The fallback differs from the one for names: an unlisted code gives "Unknown" there and
    // "n/a" here. Code that compares against the fallback text must use the one that belongs to
    // the function it called.
    return e ? e->description : "n/a";
}
