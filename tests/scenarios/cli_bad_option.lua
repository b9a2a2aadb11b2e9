-- Never runs: the command line is refused first (status 2).
print("this model should not run")
