-- Run once per store by the server's superuser, with psql:
--   psql -U postgres -d postgres -v ON_ERROR_STOP=1 -f dba_setup.sql [-v db=torva] [-v owner=torva_store]
-- Creates what torva-store would otherwise need CREATEROLE and CREATEDB for, so that its login needs
-- neither and is no superuser:
--   the host role torva_user (no login; the stations' sessions enable it with its password),
--   the store's owner login (default torva_store): no superuser, CREATEDB or CREATEROLE; a member of
--     pg_read_all_stats, because the functions that enable the host role read each station's session
--     in pg_stat_activity,
--   the database (default torva), owned by that login.
-- No password is set here: give the owner's with \password afterwards. Running it again changes nothing
-- that exists.
\set QUIET on
\if :{?db}
\else
\set db torva
\endif
\if :{?owner}
\else
\set owner torva_store
\endif

SELECT NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'torva_user') AS missing \gset
\if :missing
CREATE ROLE torva_user NOLOGIN;
\echo created the host role torva_user
\else
\echo the host role torva_user exists
\endif

SELECT NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = :'owner') AS missing \gset
\if :missing
CREATE ROLE :"owner" LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE;
\echo created the login :owner
\else
\echo the login :owner exists
\endif
GRANT pg_read_all_stats TO :"owner";

SELECT NOT EXISTS (SELECT 1 FROM pg_database WHERE datname = :'db') AS missing \gset
\if :missing
CREATE DATABASE :"db" OWNER :"owner";
\echo created the database :db owned by :owner
\else
\echo the database :db exists
\endif

SELECT 'the login ' || r.rolname || ': superuser ' || r.rolsuper || ', createrole ' || r.rolcreaterole
       || ', createdb ' || r.rolcreatedb || ', pg_read_all_stats ' || pg_has_role(r.oid, 'pg_read_all_stats', 'USAGE')
       AS summary
  FROM pg_roles r WHERE r.rolname = :'owner' \gset
\echo :summary
