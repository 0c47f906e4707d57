# bash completion for videotools
_videotools() {
    local cur prev verb
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    local verbs="convert merge split cut resize rotate mirror volume bitrate gif watermark info"
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$verbs --help" -- "$cur"))
        return
    fi
    verb="${COMP_WORDS[1]}"
    case "$prev" in
        --to)
            if [ "$verb" = convert ]; then
                COMPREPLY=($(compgen -W "mp4 flv ts mkv mov wmv m4a mp3" -- "$cur"))
                return
            fi
            ;;
        --angle) COMPREPLY=($(compgen -W "90 180 270" -- "$cur")); return ;;
        --position)
            COMPREPLY=($(compgen -W "left_top right_top center left_bottom right_bottom scroll" -- "$cur"))
            return
            ;;
        --image | --files-from | -o | --output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --every | --from | --size | --factor | --kbps | --fps | --width | --seconds | --text | \
            --color | --font-size | --opacity | --x | --y | -j | --jobs)
            return
            ;;
    esac
    local common="--files-from --jobs --json --help"
    local own=""
    case "$verb" in
        convert) own="--to" ;;
        merge) own="--output --convert" ;;
        split) own="--every --exact --fast" ;;
        cut) own="--from --to --exact --fast" ;;
        resize) own="--size" ;;
        rotate) own="--angle" ;;
        mirror) own="--horizontal --vertical" ;;
        volume) own="--factor" ;;
        bitrate) own="--kbps" ;;
        gif) own="--fps --width --seconds" ;;
        watermark) own="--text --image --color --font-size --position --opacity --x --y" ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$own $common" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _videotools videotools
