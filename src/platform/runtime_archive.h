// The encoder runtime archive published for this platform.
#pragma once

// The archive's file name on the download server.
const char* runtime_archive_name();
