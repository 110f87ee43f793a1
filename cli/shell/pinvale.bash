# bash completion for pinvale and pinvale-sim
# Line names after any already typed, comma-separated: PB5,PB<Tab>.
_pinvale_lines()
{
    local last=${cur##*,}
    COMPREPLY=($(compgen -P "${cur%"$last"}" -W "PB5 PB4 PB3 PB0" -- "$last"))
}

_pinvale()
{
    local cur prev words cword
    _init_completion || return

    local commands="list scan info read watch write dir mode id version raw bench fuse-reset help"
    local global_options="--id -d --path --serial --bus --json -v --verbose -h --help -V --version"

    # The command is the first word that is neither an option nor the value
    # of --id, --path, --serial or --bus.
    local i command=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --id | --path | -d | --serial | --bus) ((i++)) ;;
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        --id | --interval | --count | --serial | --bus | --set) return ;;
        --path | -d) COMPREPLY=($(compgen -f -X '!*hidraw*' -- "${cur:-/dev/hidraw}")); return ;;
        --mask) _pinvale_lines; return ;;
    esac

    case $command in
        "")
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$global_options" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            fi ;;
        watch) COMPREPLY=($(compgen -W "--interval --count --all --csv --help" -- "$cur")) ;;
        raw) COMPREPLY=($(compgen -W "--set --get --help" -- "$cur")) ;;
        help) COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
        write)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--mask --help" -- "$cur"))
            else
                _pinvale_lines
            fi ;;
        dir)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--help" -- "$cur"))
            else
                _pinvale_lines
            fi ;;
        mode) COMPREPLY=($(compgen -W "D4A0 D3A1 D2A2 D1A3 --help" -- "$cur")) ;;
        bench) COMPREPLY=($(compgen -W "--count --help" -- "$cur")) ;;
        fuse-reset) COMPREPLY=($(compgen -W "--yes --verify --help" -- "$cur")) ;;
        *) COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
    esac
}
complete -F _pinvale pinvale pinvale-sim
