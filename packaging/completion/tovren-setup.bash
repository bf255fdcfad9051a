# Bash completion for tovren-setup.  Installed as
# share/bash-completion/completions/tovren-setup, where bash-completion
# loads it the first time the command is completed; it uses bash alone
# (none of bash-completion's helpers), so `source` loads it too.
#
#   tovren-setup --inst<TAB>            the long options
#   tovren-setup --dir ~/so<TAB>        folders
#   tovren-setup --install d<TAB><TAB>  the drivers' NAME.COM, whatever the case typed
#
# The drivers are the ones --list lists, run through the command word as
# typed (so a program run by its path works on the folder of that path,
# and by its bare name on the current folder) with the --dir typed on the
# line, if any.

# A word as the shell would pass it, for the quoting a user types in a path
# (quotes, backslashes, a leading ~); no expansion is run.
_tovren_setup_unquote() {
  local word=$1 plain="" char quote=""
  if [[ $word == "~" || $word == "~/"* ]]; then
    word=$HOME${word:1}
  fi
  while [[ -n $word ]]; do
    char=${word:0:1}
    word=${word:1}
    if [[ -n $quote ]]; then
      if [[ $char == "$quote" ]]; then
        quote=""
      elif [[ $quote == '"' && $char == "\\" && -n $word ]]; then
        plain+=${word:0:1}
        word=${word:1}
      else
        plain+=$char
      fi
    elif [[ $char == "'" || $char == '"' ]]; then
      quote=$char
    elif [[ $char == "\\" && -n $word ]]; then
      plain+=${word:0:1}
      word=${word:1}
    else
      plain+=$char
    fi
  done
  printf '%s' "$plain"
}

# Whether $1 is a (possibly abbreviated) form of the long option $2, as the
# program reads it: at least "--" and one letter.
_tovren_setup_is() {
  [[ ${#1} -ge 3 && $2 == "$1"* ]]
}

_tovren_setup() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev="" before="" i word dir="" option=""
  local -a line=()
  ((COMP_CWORD >= 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  ((COMP_CWORD >= 2)) && before=${COMP_WORDS[COMP_CWORD - 2]}
  COMPREPLY=()

  # Bash splits "--dir=DIR" at the "=": ("--dir" "=" "DIR") or ("--dir" "=").
  if [[ $cur == "=" ]]; then
    option=$prev
    cur=""
  elif [[ $prev == "=" ]]; then
    option=$before
  elif [[ $prev == --* ]]; then
    option=$prev
  fi

  # A --dir on the line, before the word being completed or after it.
  local count=${#COMP_WORDS[@]}
  for ((i = 1; i < count; i++)); do
    word=${COMP_WORDS[i]}
    [[ $word == "--" ]] && break
    ((i == COMP_CWORD)) && continue
    if [[ $word == --* ]] && _tovren_setup_is "$word" --dir && ((i + 1 < count)); then
      if [[ ${COMP_WORDS[i + 1]} == "=" ]]; then
        ((i + 2 < count && i + 2 != COMP_CWORD)) && dir=${COMP_WORDS[i + 2]}
        ((i += 2))
      elif ((i + 1 != COMP_CWORD)); then
        dir=${COMP_WORDS[i + 1]}
        ((i += 1))
      fi
    fi
  done

  if [[ $option == --* ]] && _tovren_setup_is "$option" --dir; then
    compopt -o filenames 2> /dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    return 0
  fi

  if [[ $option == --* ]] && _tovren_setup_is "$option" --install; then
    local program listing name folded=${cur,,}
    program=$(_tovren_setup_unquote "${COMP_WORDS[0]}")
    line=(--list)
    [[ -n $dir ]] && line+=(--dir "$(_tovren_setup_unquote "$dir")")
    listing=$("$program" "${line[@]}" 2> /dev/null < /dev/null) || return 0
    while IFS=$'\t' read -r name _; do
      [[ ${name,,} == "$folded"* ]] && COMPREPLY+=("$name")
    done <<< "$listing"
    return 0
  fi

  if [[ -z $cur || $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "--dir --list --install --query --help --version" \
      -- "$cur")
  fi
  return 0
}

complete -F _tovren_setup tovren-setup
