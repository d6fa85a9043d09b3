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
QString bashHook()
{
    return QStringLiteral(R"HOOK(# Tarnwick — long-running commands report to the notch
__brell_cmd="" __brell_start=0 __brell_armed=0 __brell_histno=""
__brell_now() {
  __brell_t=${EPOCHREALTIME//[!0-9]/}
  [[ -n $__brell_t ]] || __brell_t=$(( SECONDS * 1000000 ))
}
__brell_preexec() {
  (( __brell_armed )) || return "$1"
  [[ -n ${COMP_LINE-} ]] && return "$1"
  __brell_armed=0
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
  if [[ $(declare -p PROMPT_COMMAND 2>/dev/null) == "declare -a"* ]]; then
    [[ " ${PROMPT_COMMAND[*]} " == *" __brell_precmd "* ]] ||
      PROMPT_COMMAND=(__brell_precmd "${PROMPT_COMMAND[@]}")
  elif [[ ${PROMPT_COMMAND-} != *__brell_precmd* ]]; then
    PROMPT_COMMAND="__brell_precmd${PROMPT_COMMAND:+
$PROMPT_COMMAND}"
  fi
  [[ ${PS0-} == *__brell_armed* ]] || PS0='${__brell_armed[__brell_armed=1]-}'${PS0-}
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
    writeErr(QStringLiteral("brell init: only zsh and bash are supported for now\n"));
    return 2;
}

} // namespace CLI
