// kvshared is assembled from its modules; the process entry lives in base/os.
