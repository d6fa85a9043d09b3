# bash completion for brell, the Tarnwick command-line client.

_brell()
{
    local cur prev words cword
    _init_completion || return

    local commands="run notify progress done dismiss clear open close claude codex copilot gemini opencode ping status init help version
        toggle allow deny always shortcuts"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi

    case ${words[1]} in
    run)
        # run's own options come first; from the command on, complete that command.
        local i=2
        while ((i < cword)); do
            case ${words[i]} in
            --title | --id) ((i += 2)) ;;
            --silent) ((i++)) ;;
            --) ((i++)); break ;;
            *) break ;;
            esac
        done
        if ((i < cword)) || [[ ${words[i - 1]} == -- && $cur != -* ]]; then
            _command_offset "$i"
            return
        fi
        case $prev in
        --title | --id) return ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--title --id --silent --" -- "$cur"))
        else
            COMPREPLY=($(compgen -c -- "$cur"))
        fi
        ;;
    notify | n)
        case $prev in
        --status)
            COMPREPLY=($(compgen -W "info running waiting success failure warning" -- "$cur"))
            return
            ;;
        --source)
            COMPREPLY=($(compgen -W "shell ci deploy test claude codex copilot gemini opencode" -- "$cur"))
            return
            ;;
        -s | --subtitle | --id | --url | --project | --progress | --ttl | --title) return ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "-s --subtitle --status --id --url --source --project --progress --ttl
                --silent --title" -- "$cur"))
        fi
        ;;
    done)
        case $prev in
        --code | --duration | --cmd) return ;;
        esac
        COMPREPLY=($(compgen -W "--code --duration --cmd" -- "$cur"))
        ;;
    open)
        ((cword == 2)) && COMPREPLY=($(compgen -W "activity agents ci ports" -- "$cur"))
        ;;
    claude | codex | copilot | gemini | opencode)
        ((cword == 2)) && COMPREPLY=($(compgen -W "connect disconnect status" -- "$cur"))
        ;;
    init)
        ((cword == 2)) && COMPREPLY=($(compgen -W "zsh bash fish" -- "$cur"))
        ;;
    shortcuts)
        ((cword == 2)) && COMPREPLY=($(compgen -W "sway hyprland" -- "$cur"))
        ;;
    esac
} &&
    complete -F _brell brell
