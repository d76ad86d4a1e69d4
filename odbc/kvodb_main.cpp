// kvodb120 is assembled from its modules; the router lives in odbc/conn.
