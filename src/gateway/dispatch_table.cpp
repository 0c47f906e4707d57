// Command names matched byte for byte; a name missing here gets the empty reply.
#include <string>
#include <unordered_map>

#include "commands/cut_jobs.h"
#include "commands/exec.h"
#include "commands/files.h"
#include "commands/media_jobs.h"
#include "commands/open_file.h"
#include "commands/provision.h"
#include "commands/service_commands.h"
#include "commands/settings.h"
#include "commands/softinfo.h"
#include "commands/watermark_text.h"
#include "gateway/api_gateway.h"

Handler find_handler(const std::string& apiname) {
    static const std::unordered_map<std::string, Handler> table = {
        {"version", cmd_version},
        {"setgpustatus", cmd_setgpustatus},
        {"getgpustatus", cmd_getgpustatus},
        {"setdefaultsplitsec", cmd_setdefaultsplitsec},
        {"getdefaultsplitsec", cmd_getdefaultsplitsec},
        {"getdefaultdirectory", cmd_getdefaultdirectory},
        {"openfile", cmd_openfile},
        {"opendirectory", cmd_opendirectory},
        {"showinfolder", cmd_showinfolder},
        {"drop_files", cmd_drop_files},
        {"selectlocationfile", cmd_selectlocationfile},
        {"selectlocationfilefolder", cmd_selectlocationfilefolder},
        {"selectdirectory", cmd_selectdirectory},
        {"getvideoinfo", cmd_getvideoinfo},
        {"describe_media", cmd_describe_media},
        {"run_ffmpeg", cmd_run_ffmpeg},
        {"merge-video", cmd_merge_video},
        {"merge_check", cmd_merge_check},
        {"cancel_ffmpeg", cmd_cancel_ffmpeg},
        {"cut_source", cmd_cut_source},
        {"cut_plan", cmd_cut_plan},
        {"frame_still", cmd_frame_still},
        {"cut_video", cmd_cut_video},
        {"split_video", cmd_split_video},
        {"exec", cmd_exec},
        {"watermark_text", cmd_watermark_text},
        {"http_get", cmd_http_get},
        {"softinfo", cmd_softinfo},
        {"get-device-info", cmd_get_device_info},
        {"upgrade-soft", cmd_upgrade_soft},
        {"check-update", cmd_check_update},
    };
    auto found = table.find(apiname);
    return found == table.end() ? nullptr : found->second;
}
