-- Schema ORACLE: what the plant's server offers every session (DUAL, SYSDATE, USER, NVL, SUBSTR,
-- INSTR, TO_CHAR with NLS_NUMERIC_CHARACTERS, TRUNC of a date, date +/- days) and the
-- password-checked role switch. Connections put this schema before pg_catalog in search_path.
-- DECODE is rewritten into CASE by the connection's dialect: its search values and its results
-- are two independent type families, which a function signature cannot express.
CREATE SCHEMA IF NOT EXISTS oracle;
CREATE SCHEMA IF NOT EXISTS oracle_priv;
REVOKE ALL ON SCHEMA oracle_priv FROM PUBLIC;
CREATE EXTENSION IF NOT EXISTS pgcrypto WITH SCHEMA oracle_priv;

-- Server time as a date: whole seconds, constant within one statement.
CREATE FUNCTION oracle.sysdate() RETURNS timestamp(0)
LANGUAGE sql STABLE PARALLEL SAFE AS $$ SELECT date_trunc('second', statement_timestamp()::timestamp)::timestamp(0) $$;

-- Session user in upper case, as the plant's server names users. The login user, not the
-- role enabled afterwards.
CREATE FUNCTION oracle."user"() RETURNS varchar
LANGUAGE sql STABLE PARALLEL SAFE AS $$ SELECT upper(session_user::text)::varchar $$;

CREATE VIEW oracle.dual AS SELECT 'X'::varchar(1) AS dummy, oracle.sysdate() AS sysdate, oracle."user"() AS "user";

CREATE FUNCTION oracle.nvl(anycompatible, anycompatible) RETURNS anycompatible
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT coalesce($1, $2) $$;

-- SUBSTR: start 0 counts as 1, a negative start counts from the end, an empty result is null.
CREATE FUNCTION oracle.substr_core(s text, start numeric, len numeric, has_len boolean) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    p integer;
    n integer := length(s);
BEGIN
    IF s IS NULL OR start IS NULL OR (has_len AND len IS NULL) THEN RETURN NULL; END IF;
    p := trunc(start);
    IF p = 0 THEN p := 1; END IF;
    IF p < 0 THEN p := n + p + 1; END IF;
    IF p < 1 OR p > n THEN RETURN NULL; END IF;
    IF NOT has_len THEN RETURN pg_catalog.substr(s, p); END IF;
    IF trunc(len) < 1 THEN RETURN NULL; END IF;
    RETURN pg_catalog.substr(s, p, least(trunc(len), n)::integer);
END $$;
CREATE FUNCTION oracle.substr(s text, start numeric) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.substr_core(s, start, NULL, false) $$;
CREATE FUNCTION oracle.substr(s text, start numeric, len numeric) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.substr_core(s, start, len, true) $$;
CREATE FUNCTION oracle.substr(s text, start integer) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.substr_core(s, start, NULL, false) $$;
CREATE FUNCTION oracle.substr(s text, start integer, len integer) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.substr_core(s, start, len, true) $$;

-- INSTR(s, sub[, position[, occurrence]]): 1-based position, 0 when absent; a negative
-- position searches backwards from that many characters before the end.
CREATE FUNCTION oracle.instr(s text, sub text, pos numeric DEFAULT 1, occurrence numeric DEFAULT 1) RETURNS numeric
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    p integer := trunc(pos);
    k integer := trunc(occurrence);
    n integer := length(s);
    m integer := length(sub);
    found integer := 0;
BEGIN
    IF s IS NULL OR sub IS NULL OR pos IS NULL OR occurrence IS NULL OR m = 0 THEN RETURN NULL; END IF;
    IF p = 0 OR k < 1 THEN RETURN 0; END IF;
    IF p > 0 THEN
        FOR i IN p .. n - m + 1 LOOP
            IF pg_catalog.substr(s, i, m) = sub THEN
                found := found + 1;
                IF found = k THEN RETURN i; END IF;
            END IF;
        END LOOP;
    ELSE
        FOR i IN REVERSE least(n + p + 1, n - m + 1) .. 1 LOOP
            IF pg_catalog.substr(s, i, m) = sub THEN
                found := found + 1;
                IF found = k THEN RETURN i; END IF;
            END IF;
        END LOOP;
    END IF;
    RETURN 0;
END $$;

-- TO_CHAR(number) without a model: shortest text, no leading zero before the decimal point.
CREATE FUNCTION oracle.to_char(v numeric) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT regexp_replace(trim_scale(v)::text, '^(-?)0\.', '\1.')
$$;
CREATE FUNCTION oracle.to_char(v double precision) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.to_char(v::numeric) $$;
CREATE FUNCTION oracle.to_char(v timestamp) RETURNS text
LANGUAGE sql STABLE PARALLEL SAFE AS $$ SELECT pg_catalog.to_char(v, 'DD/MM/YY') $$;
CREATE FUNCTION oracle.to_char(v text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT v $$;

-- TO_CHAR(number, model, 'NLS_NUMERIC_CHARACTERS=''dg''') : D and G write the given decimal and
-- group characters; "." and "," in the model stay a full stop and a comma. A value too wide for
-- the model comes out as '#' characters.
CREATE FUNCTION oracle.to_char(v numeric, model text, nls text) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    chars text[];
    r text;
BEGIN
    IF v IS NULL OR model IS NULL THEN RETURN NULL; END IF;
    chars := regexp_match(coalesce(nls, ''), 'NLS_NUMERIC_CHARACTERS\s*=\s*''?([^''])([^''])', 'i');
    IF chars IS NULL OR model !~* '[DG]' THEN
        r := pg_catalog.to_char(v, model);
    ELSE
        r := pg_catalog.to_char(v, regexp_replace(regexp_replace(model, '[Dd]', '.', 'g'), '[Gg]', ',', 'g'));
        r := pg_catalog.translate(r, '.,', chars[1] || chars[2]);
    END IF;
    IF position('#' IN r) > 0 THEN r := repeat('#', length(r)); END IF;
    RETURN r;
END $$;
CREATE FUNCTION oracle.to_char(v double precision, model text, nls text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT oracle.to_char(v::numeric, model, nls) $$;
CREATE FUNCTION oracle.to_char(v timestamp, model text, nls text) RETURNS text
LANGUAGE sql STABLE PARALLEL SAFE AS $$ SELECT pg_catalog.to_char(v, model) $$;

-- TRUNC(date[, unit]): the day (or the given unit) the date falls in.
CREATE FUNCTION oracle.trunc(v timestamp, unit text DEFAULT 'DD') RETURNS timestamp(0)
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT date_trunc(CASE upper(unit)
                          WHEN 'YYYY' THEN 'year' WHEN 'YEAR' THEN 'year' WHEN 'YY' THEN 'year'
                          WHEN 'MM' THEN 'month' WHEN 'MONTH' THEN 'month' WHEN 'MON' THEN 'month'
                          WHEN 'HH' THEN 'hour' WHEN 'HH24' THEN 'hour' WHEN 'MI' THEN 'minute'
                          ELSE 'day' END, v)::timestamp(0)
$$;

-- Date arithmetic in days.
CREATE FUNCTION oracle.date_plus_days(timestamp, numeric) RETURNS timestamp(0)
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ($1 + $2 * interval '1 day')::timestamp(0) $$;
CREATE FUNCTION oracle.date_minus_days(timestamp, numeric) RETURNS timestamp(0)
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT ($1 - $2 * interval '1 day')::timestamp(0) $$;
CREATE OPERATOR oracle.+ (LEFTARG = timestamp, RIGHTARG = numeric, FUNCTION = oracle.date_plus_days);
CREATE OPERATOR oracle.- (LEFTARG = timestamp, RIGHTARG = numeric, FUNCTION = oracle.date_minus_days);

-- Password-protected roles. PostgreSQL has no role passwords: membership decides who may use a
-- role. Login roles are NOINHERIT members of the host role, so a session has none of its rights
-- until the role is enabled; enabling goes through oracle.set_role, which first proves the role
-- password against a salted hash that only the owner of this schema can read.
CREATE TABLE oracle_priv.role_password (
    role_name  name PRIMARY KEY,
    digest     text NOT NULL
);
REVOKE ALL ON oracle_priv.role_password FROM PUBLIC;

CREATE FUNCTION oracle_priv.role_password_ok(p_role text, p_password text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
    SELECT coalesce((SELECT oracle_priv.crypt(coalesce(p_password, ''), digest) = digest
                       FROM oracle_priv.role_password WHERE role_name = lower(p_role)), false)
$$;
-- Callable by everyone (oracle.set_role runs as the caller); it answers only true or false.
GRANT EXECUTE ON FUNCTION oracle_priv.role_password_ok(text, text) TO PUBLIC;

CREATE FUNCTION oracle_priv.set_role_password(p_role text, p_password text) RETURNS void
LANGUAGE sql SECURITY INVOKER SET search_path = pg_catalog AS $$
    INSERT INTO oracle_priv.role_password (role_name, digest)
    VALUES (lower(p_role), oracle_priv.crypt(p_password, oracle_priv.gen_salt('bf', 8)))
    ON CONFLICT (role_name) DO UPDATE SET digest = excluded.digest
$$;
REVOKE ALL ON FUNCTION oracle_priv.set_role_password(text, text) FROM PUBLIC;

-- SET ROLE <role> IDENTIFIED BY <password>.
CREATE FUNCTION oracle.set_role(p_role text, p_password text) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    IF NOT pg_catalog.pg_has_role(session_user, lower(p_role), 'MEMBER') THEN
        RAISE EXCEPTION 'role "%" not granted to user "%"', upper(p_role), upper(session_user::text)
            USING ERRCODE = '42501';
    END IF;
    IF NOT oracle_priv.role_password_ok(p_role, p_password) THEN
        RAISE EXCEPTION 'missing or invalid password for role "%"', upper(p_role) USING ERRCODE = '28P01';
    END IF;
    PERFORM pg_catalog.set_config('role', lower(p_role), false);
END $$;

GRANT USAGE ON SCHEMA oracle TO PUBLIC;
GRANT USAGE ON SCHEMA oracle_priv TO PUBLIC;
GRANT SELECT ON oracle.dual TO PUBLIC;
