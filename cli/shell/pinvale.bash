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

    # Several commands run in turn ("mode D2A2 read"): the command is the last
    # word that names one and is neither an option nor an option's value;
    # `given` counts the words after it. Words after help are its own.
    local i command="" given=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --id | --path | -d | --serial | --bus | --interval | --count | --mask | --set) ((i++)) ;;
            -*) ;;
            *)
                if [[ $command != help && " $commands " == *" ${words[i]} "* ]]; then
                    command=${words[i]}
                    given=0
                else
                    ((given++))
                fi ;;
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
        watch) COMPREPLY=($(compgen -W "--interval --count --all --csv --output --help" -- "$cur")) ;;
        raw) COMPREPLY=($(compgen -W "--set --get --help" -- "$cur")) ;;
        help) ((given > 0)) || COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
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
        fuse-reset) COMPREPLY=($(compgen -W "--yes --verify --trace --help" -- "$cur")) ;;
        *) COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
    esac
    # A command that has its argument (or needs none) may be followed by the next.
    local needs_argument=" write dir mode "
    if [[ -n $command && $command != help && $cur != -* && ($given -gt 0 || $needs_argument != *" $command "*) ]]; then
        COMPREPLY+=($(compgen -W "${commands% help}" -- "$cur"))
    fi
}
complete -F _pinvale pinvale pinvale-sim
