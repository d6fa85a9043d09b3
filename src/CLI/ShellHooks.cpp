// `brell init`: the shell hooks that report long-running commands.

#include "CLI/CLI.h"

namespace CLI {

QString zshHook()
{
    return QStringLiteral(R"HOOK(# Tarnwick — long-running commands report to the notch
zmodload zsh/datetime 2>/dev/null
typeset -g __brell_cmd="" __brell_start=0
__brell_preexec() { __brell_cmd="$1"; __brell_start=$EPOCHREALTIME }
__brell_precmd() {
  local code=$?
  (( __brell_start > 0 )) || return 0
  local elapsed=$(( EPOCHREALTIME - __brell_start ))
  __brell_start=0
  (( elapsed >= ${BRELL_MIN_SECONDS:-10} )) || return 0
  case "$__brell_cmd" in
    vim*|nvim*|vi\ *|nano*|less*|more*|man*|ssh*|top*|htop*|btop*|claude*|codex*|brell*|tmux*|zellij*) return 0;;
  esac
  ( brell done --code "$code" --duration "${elapsed%.*}" --cmd "$__brell_cmd" >/dev/null 2>&1 & )
}
autoload -Uz add-zsh-hook
add-zsh-hook preexec __brell_preexec
add-zsh-hook precmd __brell_precmd)HOOK");
}

// Bash has no preexec. PS0, expanded only when a command line was entered, arms
// a DEBUG trap through an arithmetic side effect (no subshell); the trap then
// takes the first command of the line. Prompt commands that other tools add
// before or after ours are thus never taken for the user's. Time is kept in
// whole microseconds because bash arithmetic has no fractions. Both functions
// keep $? (and $_) as they found them, so prompts that show the last status and
// other hooks see no change.
//
// The status is only right while __brell_precmd is the first prompt command:
// anything before it (the common PROMPT_COMMAND="history -a; $PROMPT_COMMAND"
// in a .bashrc, after the hook) would hand it its own status. So the armed trap
// puts it back in front, in the string or array form the user chose, before
// each command line runs; that also brings it back when a .bashrc replaces
// PROMPT_COMMAND outright. Its old entry goes, with the separator after it, so
// the user's entries stay as they were and the text never grows. In the string
// form it is joined with a plain ";", which the usual "is my hook already in
// ;$PROMPT_COMMAND;" checks of other tools still see through. A prompt that
// replaces PS0 gets the arming put back by __brell_precmd. Only a later DEBUG
// trap that drops ours cannot be mended from here, which the script's second
// line says.
QString bashHook()
{
    return QStringLiteral(R"HOOK(# Tarnwick — long-running commands report to the notch
# Load it in ~/.bashrc after any DEBUG trap of your own; it keeps its place in PROMPT_COMMAND itself.
__brell_cmd="" __brell_start=0 __brell_armed=0 __brell_histno=""
__brell_now() {
  __brell_t=${EPOCHREALTIME//[!0-9]/}
  [[ -n $__brell_t ]] || __brell_t=$(( SECONDS * 1000000 ))
}
__brell_strip() {
  local match pattern=$'(^|[;\n][ \t]*)__brell_precmd[ \t]*(;|\n|$)'
  while [[ $__brell_entry =~ $pattern ]]; do
    match=${BASH_REMATCH[0]}
    __brell_entry=${__brell_entry%%"$match"*}${BASH_REMATCH[1]}${__brell_entry#*"$match"}
  done
}
__brell_first() {
  case ${PROMPT_COMMAND-} in
    __brell_precmd | __brell_precmd[$'\n;']*) return 0;;
  esac
  local __brell_entry kept=()
  if [[ -n ${PROMPT_COMMAND[*]+set} && ${PROMPT_COMMAND@a} == *a* ]]; then
    for __brell_entry in "${PROMPT_COMMAND[@]}"; do
      __brell_strip
      [[ -z $__brell_entry ]] || kept+=("$__brell_entry")
    done
    PROMPT_COMMAND=(__brell_precmd "${kept[@]}")
  else
    __brell_entry=${PROMPT_COMMAND-}
    __brell_strip
    PROMPT_COMMAND="__brell_precmd${__brell_entry:+;$__brell_entry}"
  fi
} 2>/dev/null
__brell_arm() {
  [[ ${PS0-} == *__brell_armed* ]] || PS0='${__brell_armed[__brell_armed=1]-}'${PS0-}
} 2>/dev/null
__brell_preexec() {
  (( __brell_armed )) || return "$1"
  [[ -n ${COMP_LINE-} ]] && return "$1"
  __brell_armed=0
  __brell_first
  [[ $BASH_COMMAND == __brell_precmd* ]] && return "$1"
  local line pattern='^ *([0-9]+)[* ] (.*)$'
  line=$(HISTTIMEFORMAT= builtin history 1 2>/dev/null)
  if [[ $line =~ $pattern && ${BASH_REMATCH[1]} != "$__brell_histno" ]]; then
    __brell_histno=${BASH_REMATCH[1]} __brell_cmd=${BASH_REMATCH[2]}
  else
    __brell_cmd=$BASH_COMMAND
  fi
  __brell_now
  __brell_start=$__brell_t
  return "$1"
}
__brell_precmd() {
  local code=$?
  __brell_armed=0
  __brell_arm
  (( __brell_start > 0 )) || return "$code"
  __brell_now
  local elapsed=$(( __brell_t - __brell_start )) limit=10000000 pattern='^([0-9]*)(\.([0-9]*))?$'
  __brell_start=0
  if [[ ${BRELL_MIN_SECONDS:-10} =~ $pattern && -n ${BASH_REMATCH[1]}${BASH_REMATCH[3]} ]]; then
    local fraction=${BASH_REMATCH[3]}000000
    limit=$(( 10#${BASH_REMATCH[1]:-0} * 1000000 + 10#${fraction:0:6} ))
  fi
  (( elapsed >= limit )) || return "$code"
  case "$__brell_cmd" in
    vim*|nvim*|vi\ *|nano*|less*|more*|man*|ssh*|top*|htop*|btop*|claude*|codex*|brell*|tmux*|zellij*) return "$code";;
  esac
  ( brell done --code "$code" --duration "$(( elapsed / 1000000 ))" --cmd "$__brell_cmd" </dev/null >/dev/null 2>&1 & )
  return "$code"
}
__brell_install() {
  __brell_first
  __brell_arm
  # The DEBUG trap is read and set outside any function: functions do not see it.
  local previous=$1 chained=""
  __brell_trap=""
  if [[ -n $previous ]]; then
    __brell_grab() { chained=$2; }
    eval "__brell_grab ${previous#trap }"
    unset -f __brell_grab
  fi
  [[ $chained == *__brell_preexec* ]] && return 0
  __brell_trap="__brell_preexec \"\$?\" \"\$_\"
${chained:-: \"\$_\"}"
}
__brell_install "$(trap -p DEBUG)"
[[ -z $__brell_trap ]] || trap -- "$__brell_trap" DEBUG
unset __brell_trap
unset -f __brell_install)HOOK");
}

// Fish reports every command line itself: fish_postexec gets the line as
// typed, with the command's $status and $CMD_DURATION (whole milliseconds) in
// place. The report starts from a short-lived sh, so it is no job of the
// user's shell (no "Job has ended" lines, nothing for `jobs` or exit to wait
// on), and the handler hands $status back unchanged.
QString fishHook()
{
    return QStringLiteral(R"HOOK(# Tarnwick — long-running commands report to the notch
function __brell_postexec --on-event fish_postexec
    set -l code $status
    set -l limit 10
    if set -q BRELL_MIN_SECONDS; and string match -qr '^(\d+\.?\d*|\.\d+)$' -- $BRELL_MIN_SECONDS
        set limit $BRELL_MIN_SECONDS
    end
    test $CMD_DURATION -ge (math "$limit * 1000"); or return $code
    switch $argv[1]
        case 'vim*' 'nvim*' 'vi *' 'nano*' 'less*' 'more*' 'man*' 'ssh*' 'top*' 'htop*' 'btop*' 'claude*' 'codex*' 'brell*' 'tmux*' 'zellij*'
            return $code
    end
    command sh -c 'brell done "$@" </dev/null >/dev/null 2>&1 &' brell --code $code --duration (math "floor($CMD_DURATION / 1000)") --cmd $argv[1]
    return $code
end)HOOK");
}

int initShell(const QStringList &arguments)
{
    const QString shell = arguments.value(0, QStringLiteral("zsh"));
    if (shell == u"zsh") {
        writeOut(zshHook() + u'\n');
        return 0;
    }
    if (shell == u"bash") {
        writeOut(bashHook() + u'\n');
        return 0;
    }
    if (shell == u"fish") {
        writeOut(fishHook() + u'\n');
        return 0;
    }
    writeErr(QStringLiteral("brell init: only zsh, bash and fish are supported for now\n"));
    return 2;
}

} // namespace CLI
