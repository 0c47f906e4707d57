// Build-time settings of the page. The help address belongs to whoever
// deploys the program; set VITE_HELP_URL when building.
export const HELP_URL = import.meta.env?.VITE_HELP_URL || 'https://example.com/video-tools-help'
