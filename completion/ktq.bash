# Bash completion for ktqlist and ktqprint: a directory for the operand
# (one, nothing once it is given), the options, and for ktqprint's -d and -P the print service's
# destinations (lpstat -e, the ones DNS-SD finds among them).

# The print service's destinations, one a line; a server that does not
# answer within two seconds gives none, so that a Tab never hangs.
_ktq_destinations() {
    timeout 2 lpstat -e 2>/dev/null
}

_ktq_complete() {
    local program=${1##*/} cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local options='--help --version' IFS=$'\n'
    COMPREPLY=()
    # The words before this one: an option, the value of one of ktqprint's
    # (-d, -P, -n, -o in a word of their own take the next), "--", after
    # which every word is the operand, or the operand, the one directory.
    # Bash splits a word at "=" and ":": those pieces are one word.
    local k w ended= operand= value_next= joined=
    for ((k = 1; k < COMP_CWORD; k++)); do
        w=${COMP_WORDS[k]}
        if [[ $w == [=:] ]]; then
            joined=yes
        elif [[ -n $joined ]]; then
            joined=
        elif [[ -n $value_next ]]; then
            value_next=
        elif [[ -z $ended && $w == -- ]]; then
            ended=yes
        elif [[ -z $ended && $w == -?* ]]; then
            [[ $program == ktqprint && $w == -[dPno] ]] && value_next=yes
        else
            operand=yes
        fi
    done
    if [[ $program == ktqprint && -z $ended ]]; then
        options='-d -P -n -o --help --version'
        case $prev in
        -d | -P)
            COMPREPLY=($(compgen -W "$(_ktq_destinations)" -- "$cur"))
            return
            ;;
        -n | -o) return ;;
        esac
        case $cur in
        -d?* | -P?*)
            COMPREPLY=($(compgen -P "${cur:0:2}" -W "$(_ktq_destinations)" -- "${cur:2}"))
            return
            ;;
        esac
    fi
    if [[ -z $ended && $cur == -* ]]; then
        IFS=$' \t\n'
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    # The directory is given: no second one.
    [[ -n $operand ]] && return
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$cur"))
}

complete -F _ktq_complete ktqlist ktqprint
