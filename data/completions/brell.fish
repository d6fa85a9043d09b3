# fish completion for brell, the Tarnwick command-line client.

set -l commands run notify n progress done dismiss clear open close claude codex copilot gemini opencode ping status init help version \
    toggle allow deny always shortcuts

complete -c brell -f
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a run -d 'run a command, show it live, report result'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a notify -d 'show an event'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a progress -d 'update a progress bar'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a done -d 'report a finished command'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a dismiss -d 'remove an event'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a clear -d 'clear finished events'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a open -d 'expand the brell'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a close -d 'collapse it'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a claude -d 'Claude Code hooks'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a codex -d 'Codex hooks'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a copilot -d 'GitHub Copilot CLI hooks'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a gemini -d 'Gemini CLI hooks'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a opencode -d 'opencode plugin'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a 'ping status' -d 'check that Tarnwick is running'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a init -d 'print the shell hook'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a help -d 'print the usage'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a version -d 'print the version'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a toggle -d 'expand or collapse the brell'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a 'allow deny always' -d 'answer the waiting permission request'
complete -c brell -n "not __fish_seen_subcommand_from $commands" -a shortcuts -d 'print key bindings for your compositor'

# run: its own options, then any command with that command's completions.
function __brell_run_command
    set -l words (commandline -opc)
    set -e words[1..2]
    while set -q words[1]
        switch $words[1]
            case --title --id
                # Still typing the option's value: no command yet.
                set -q words[2]; or return
                set -e words[1..2]
            case --silent
                set -e words[1]
            case --
                set -e words[1]
                break
            case '*'
                break
        end
    end
    complete -C (string join -- ' ' (string escape -- $words) (commandline -ct))
end
complete -c brell -n "__fish_seen_subcommand_from run" -l title -x -d 'title of the event'
complete -c brell -n "__fish_seen_subcommand_from run" -l id -x -d 'id of the event'
complete -c brell -n "__fish_seen_subcommand_from run" -a '(__brell_run_command)'

set -l notify "__fish_seen_subcommand_from notify n"
complete -c brell -n $notify -s s -l subtitle -x -d 'second line'
complete -c brell -n $notify -l status -x -a 'info running waiting success failure warning' -d 'status of the event'
complete -c brell -n $notify -l id -x -d 'reuse an id to update the same event'
complete -c brell -n $notify -l url -x -d 'opened when the event is clicked'
complete -c brell -n $notify -l source -x -a 'shell ci deploy test claude codex copilot gemini opencode' -d 'sets the icon'
complete -c brell -n $notify -l project -x -d 'project label'
complete -c brell -n $notify -l progress -x -d 'progress bar for running events'
complete -c brell -n $notify -l ttl -x -d 'seconds the result stays in the compact brell'
complete -c brell -n $notify -l title -x -d 'the title, when no title argument is given'
complete -c brell -n "__fish_seen_subcommand_from run notify n" -l silent -d 'no sound'

complete -c brell -n "__fish_seen_subcommand_from done" -l code -x -d 'exit status'
complete -c brell -n "__fish_seen_subcommand_from done" -l duration -x -d 'seconds the command took'
complete -c brell -n "__fish_seen_subcommand_from done" -l cmd -x -d 'the command line'

# One argument each: offered until it is given.
function __brell_first_argument_of
    set -l words (commandline -opc)
    test (count $words) -eq 2; and contains -- $words[2] $argv
end
complete -c brell -n "__brell_first_argument_of open" -a 'activity agents ci ports'
complete -c brell -n "__brell_first_argument_of claude codex copilot gemini opencode" -a 'connect disconnect status'
complete -c brell -n "__brell_first_argument_of init" -a 'zsh bash fish'
complete -c brell -n "__brell_first_argument_of shortcuts" -a 'sway hyprland'
