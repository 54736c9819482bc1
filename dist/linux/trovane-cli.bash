# bash completion for trovane-cli

# The names of the profile's paired devices, read from `trovane-cli devices`.
_trovane_cli_devices()
{
    local -a profile=("$@")
    "${profile[@]}" devices 2>/dev/null |
        sed -n 's/.*"deviceName":"\([^"]*\)".*/\1/p'
}

# Fills COMPREPLY with the device names that start with the current word, each
# written as one shell word (a name may hold spaces).
_trovane_cli_complete_devices()
{
    local name
    COMPREPLY=()
    while IFS= read -r name; do
        [[ $name == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
    done < <(_trovane_cli_devices "$@")
}

_trovane_cli()
{
    local cur prev words cword
    _init_completion || return

    local verbs="identity receive pair connect rename devices send sync test scan received receiving-folder help"
    local -a command=("${words[0]}")
    local verb="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --profile) command+=(--profile "${words[i + 1]}"); ((i++)) ;;
            --verbose) ;;
            -*) ;;
            *) verb=${words[i]}; break ;;
        esac
    done

    case $prev in
        --profile)
            _filedir -d
            return
            ;;
        --to)
            if [[ $verb == received ]]; then
                _filedir -d
            else
                _trovane_cli_complete_devices "${command[@]}"
            fi
            return
            ;;
        --bind | --port | --max-rate)
            return
            ;;
        --category)
            COMPREPLY=($(compgen -W "all photos videos docs audio" -- "$cur"))
            return
            ;;
    esac

    if [[ -z $verb ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--profile --verbose --help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$verbs" -- "$cur"))
        fi
        return
    fi

    case $verb in
        receive) COMPREPLY=($(compgen -W "--bind --port --accept-all" -- "$cur")) ;;
        pair) COMPREPLY=($(compgen -W "--bind --port --yes" -- "$cur")) ;;
        connect | test)
            _trovane_cli_complete_devices "${command[@]}"
            ;;
        send)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--to --metadata --stats --max-rate" -- "$cur"))
            else
                _filedir
            fi
            ;;
        sync)
            if [[ ${words[cword - 1]} == sync ]]; then
                COMPREPLY=($(compgen -W "add list run delete" -- "$cur"))
            elif [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--to" -- "$cur"))
            else
                _filedir -d
            fi
            ;;
        received)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--category --to --yes" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "move delete" -- "$cur"))
                _filedir
            fi
            ;;
        receiving-folder)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--yes" -- "$cur"))
            else
                _filedir -d
            fi
            ;;
    esac
} &&
    complete -F _trovane_cli trovane-cli
